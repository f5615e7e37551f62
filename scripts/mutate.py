#!/usr/bin/env python3
"""The mutation check's table and loop; scripts/mutate.sh prepares the copy of the tree, its two
builds and the displays, then runs this.

Each mutation is a small change a developer could make by mistake in the program's own logic:
one exact text of one source file replaced by another. For each, in turn: apply it to the copy,
rebuild, run the tiers that can see it, put the text back. A mutation that some test catches
makes that test fail; one that no test catches "survived", and is either a gap in the tests or a
change no user could see. A row that no user could see says why where it is written
(survives="..."); it must survive, since a test that catches it sees something that is not
there. The exit status is 0 when every mutation went as its row expects: caught, or survived
where the row says it must; 1 otherwise.

    mutate.py --src DIR --native DIR --win DIR --virtual DISPLAY PREFIX --desktop DISPLAY PREFIX
              [--every-tier] [--list] [NAME...]

NAME picks mutations by a part of their name; --list prints the table without running it. The
tiers that can see a mutation run cheapest first, and by default a mutation is done with once a
tier has caught it, so its row names the tests of that tier; --every-tier runs them all.
"""

import argparse
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

# Which CTest labels make up each tier, and where it runs: the native tree, or the Windows tree
# on Wine's virtual desktop, or under a window manager.
TIERS = {
    "native": ("native", "^(native|fuzz)$"),
    "windows": ("virtual", "^windows$"),
    "e2e": ("virtual", "^e2e$"),
    "desktop": ("desktop", "^desktop$"),
}
PROGRAM = ("windows", "e2e")
EVERYWHERE = ("windows", "e2e", "desktop")


class M:
    def __init__(self, name, path, before, after, tiers=PROGRAM, survives=None):
        self.name, self.path, self.before, self.after, self.tiers = name, path, before, after, tiers
        # Why no test can see it, for a change that makes no difference a user could meet.
        self.survives = survives


# The program's own logic, part by part. Each "before" must occur exactly once in its file.
MUTATIONS = [
    # The watcher: priming, repeats, folding, re-entry.
    M("watcher: the first tick looks up what is on the clipboard", "engine/Watcher.cpp",
      "state.m_szCurrent[0] != '\\0' && state.m_bPrimed)", "state.m_szCurrent[0] != '\\0')"),
    M("watcher: never primed", "engine/Watcher.cpp",
      "        if (read != ClipboardRead::Held)\n            state.m_bPrimed = true;\n", ""),
    M("watcher: primed by a read that met the clipboard held open", "engine/Watcher.cpp",
      "        if (read != ClipboardRead::Held)\n            state.m_bPrimed = true;\n", "        state.m_bPrimed = true;\n"),
    M("watcher: the same text again is looked up again", "engine/Watcher.cpp",
      "strcmp(state.m_szCurrent, state.m_szLast) != 0 &&", ""),
    M("watcher: an empty text is looked up", "engine/Watcher.cpp",
      " && state.m_szCurrent[0] != '\\0'", ""),
    M("watcher: the text is recorded only after its notice", "engine/Watcher.cpp",
      "        strcpy(state.m_szLast, state.m_szCurrent);\n        ++g_openLookups;\n"
      "        LookupEntry(state.m_szLast, window);\n",
      "        ++g_openLookups;\n        LookupEntry(state.m_szCurrent, window);\n"
      "        strcpy(state.m_szLast, state.m_szCurrent);\n"),
    M("watcher: not brought to the front", "engine/Watcher.cpp",
      "        window->SetForegroundWindow();\n        window->SetActiveWindow();\n", "", EVERYWHERE),
    M("watcher: no bound on open notices", "engine/Watcher.cpp",
      "    if (g_openLookups >= MAX_OPEN_LOOKUPS)\n        return;\n", ""),
    M("watcher: the bound one notice too high", "engine/Watcher.cpp",
      "g_openLookups >= MAX_OPEN_LOOKUPS", "g_openLookups > MAX_OPEN_LOOKUPS"),
    M("folding: the first letter not raised", "core/Query.cpp",
      "        text[0] = static_cast<char>(text[0] - 'a' + 'A');", "        ;", ("native",) + PROGRAM),
    M("folding: capitals not lowered", "core/Query.cpp",
      "            *p = static_cast<char>(*p - 'A' + 'a');", "            ;", ("native",) + PROGRAM),
    M("folding: Z left out", "core/Query.cpp",
      "*p >= 'A' && *p <= 'Z'", "*p >= 'A' && *p < 'Z'", ("native",) + PROGRAM),

    # The clipboard: the sequence-number gate and the copy.
    M("clipboard: the gate never opens again", "clipboard/ClipboardText.cpp",
      "sequence != 0 && sequence == seen.m_dwSequence", "sequence != 0"),
    M("clipboard: read at every tick (gate off)", "clipboard/ClipboardText.cpp",
      "if (seen.m_bValid && sequence != 0 && sequence == seen.m_dwSequence)", "if (false)", EVERYWHERE),
    M("clipboard: a held clipboard counts as read", "clipboard/ClipboardText.cpp",
      "    if (!opened)\n        return ClipboardRead::Held;\n", ""),
    M("clipboard: the number taken after the read", "clipboard/ClipboardText.cpp",
      "    const DWORD sequence = GetClipboardSequenceNumber();\n"
      "    if (seen.m_bValid && sequence != 0 && sequence == seen.m_dwSequence)\n"
      "        return ClipboardRead::Unchanged;\n\n"
      "    BOOL opened = FALSE;\n    const int result = ReadClipboardText(dest, capacity, NULL, &opened);\n",
      "    if (seen.m_bValid && GetClipboardSequenceNumber() == seen.m_dwSequence)\n"
      "        return ClipboardRead::Unchanged;\n\n"
      "    BOOL opened = FALSE;\n    const int result = ReadClipboardText(dest, capacity, NULL, &opened);\n"
      "    const DWORD sequence = GetClipboardSequenceNumber();\n"),
    M("clipboard: one byte too many copied", "clipboard/ClipboardText.cpp",
      "blockSize < capacity ? static_cast<size_t>(blockSize) : capacity - 1",
      "blockSize <= capacity ? static_cast<size_t>(blockSize) : capacity"),
    M("clipboard: left open when it holds no text", "clipboard/ClipboardText.cpp",
      "    if (data == NULL) {\n        CloseClipboard();\n", "    if (data == NULL) {\n"),

    # The lookup: file, cut and compare, text-mode pieces, notices.
    M("lookup: the dictionary found beside the program", "engine/Lookup.cpp",
      'const char kDictionaryName[] = "lem.voc";', 'const char kDictionaryName[] = "Z:\\\\lem.voc";'),
    M("lookup: the file never closed", "engine/Lookup.cpp",
      "        fclose(file);\n", ""),
    M("lookup: the entry's caption without the query", "engine/Lookup.cpp",
      '"Traduci - %s", query', '"Traduci - %s", "x"'),
    M("lookup: the entry's icon", "engine/Lookup.cpp",
      "MB_ICONQUESTION | kNoticeStyle", "MB_ICONINFORMATION | kNoticeStyle"),
    M("lookup: the no-entry text", "engine/Lookup.cpp",
      '"Voce Non Trovata"', '"Voce non trovata"'),
    M("lookup: the no-entry icon", "engine/Lookup.cpp",
      "MB_ICONERROR | kNoticeStyle", "MB_ICONWARNING | kNoticeStyle"),
    M("lookup: notices not above the user's program", "engine/Lookup.cpp",
      "const UINT kNoticeStyle = MB_SYSTEMMODAL;", "const UINT kNoticeStyle = 0;", EVERYWHERE),
    M("lookup: notices owned by nobody", "engine/Lookup.cpp",
      '        owner->MessageBox(line, caption, MB_ICONQUESTION | kNoticeStyle);',
      '        ::MessageBoxA(NULL, line, caption, MB_ICONQUESTION | kNoticeStyle);'),
    M("lookup: both notices after a hit", "engine/Lookup.cpp",
      "            found = true;\n", ""),

    # The notices' layout for a Linux desktop's title bar, under Wine only.
    M("notices: not widened for their captions", "app/Voltaro.cpp",
      "    CaptionRoom room;\n", ""),
    M("notices: the title bar's font not enlarged in the width they need", "ui/CaptionRoom.cpp",
      "(text.cx + 5 * metrics.iCaptionHeight) * 3 / 2", "text.cx + 5 * metrics.iCaptionHeight"),
    M("notices: left in the middle of the screen", "ui/CaptionRoom.cpp",
      "    const RECT placed = CaptionRoom::Placed(wide, monitor.rcWork);", "    const RECT placed = wide;"),
    M("notices: widened on Windows too (the Wine check always yes)", "ui/CaptionRoom.cpp",
      'return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;', "return true;"),
    M("notices: never widened (the Wine check always no)", "ui/CaptionRoom.cpp",
      'return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;', "return false;"),
    M("notices: a shown notice resized behind its back not put back", "ui/CaptionRoom.cpp",
      "            SetTimer(call->hwnd, kRestoreTimer, USER_TIMER_MINIMUM, RestoreSize);\n", ""),
    M("notices: a shown notice's size put back without end", "ui/CaptionRoom.cpp",
      " && Restores(box) < CaptionRoom::kMaxRestores;", ";"),
    M("scan: one byte less compared", "core/DictScan.cpp",
      "        for (Pos j = 0; j < m_length; ++j) {", "        for (Pos j = 0; j + 1 < m_length; ++j) {",
      ("native",) + PROGRAM),
    M("scan: CR LF not read as LF", "core/DictScan.cpp",
      "        if (c == '\\r' && *r < m_end && g_buffer[*r] == '\\n') {",
      "        if (false) {", ("native",) + PROGRAM),
    M("scan: Ctrl+Z does not end the file", "core/DictScan.cpp",
      "            m_end = FirstMarked(i, ctrlZs); // the file ends at its first 0x1A\n            m_ended = true;\n",
      "", ("native",) + PROGRAM),
    M("scan: pieces of 4096 bytes", "core/DictScan.cpp",
      "const Pos kPiece = LINE_BUFFER_SIZE - 1;", "const Pos kPiece = LINE_BUFFER_SIZE;", ("native",) + PROGRAM),
    M("scan: a query with a LF inside matches", "core/DictScan.cpp",
      "    if (lineFeed != NULL && lineFeed != query + length - 1)\n        return 0;\n", "", ("native",) + PROGRAM),

    # The dialog: start-up, Stop and Start, the About box.
    M("dialog: starts restored", "ui/VoltaroDlg.cpp",
      "    ShowWindow(SW_SHOWMINIMIZED);", "    ShowWindow(SW_SHOWNORMAL);", EVERYWHERE),
    M("dialog: Stop left disabled at start", "ui/VoltaroDlg.cpp",
      "    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);\n    m_btnStop.EnableWindow(TRUE);\n\n",
      "    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);\n\n"),
    M("dialog: not watching until Start", "ui/VoltaroDlg.cpp",
      "    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);\n    m_btnStop.EnableWindow(TRUE);\n\n",
      "    m_btnStop.EnableWindow(TRUE);\n\n"),
    M("dialog: Stop does not stop", "ui/VoltaroDlg.cpp",
      "    KillTimer(ID_POLL_TIMER);\n", ""),
    M("dialog: Stop stays enabled", "ui/VoltaroDlg.cpp",
      "    m_btnStop.EnableWindow(FALSE);", "    m_btnStop.EnableWindow(TRUE);"),
    M("dialog: Start does not start", "ui/VoltaroDlg.cpp",
      "    // While watching already, this replaces the running timer with a fresh one.\n"
      "    SetTimer(ID_POLL_TIMER, POLL_PERIOD_MS, NULL);\n", ""),
    M("dialog: the About item by the exact command only", "ui/VoltaroDlg.cpp",
      "(nID & 0xFFF0) == IDM_ABOUTBOX", "nID == IDM_ABOUTBOX"),
    M("dialog: no About item in the system menu", "ui/VoltaroDlg.cpp",
      "            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);\n", ""),
    M("dialog: the instructions' icon", "ui/VoltaroDlg.cpp",
      '"Voltaro", MB_ICONEXCLAMATION);', '"Voltaro", MB_ICONINFORMATION);'),
    M("dialog: a tick every 250 ms", "ui/res/resource.h",
      "#define POLL_PERIOD_MS 200", "#define POLL_PERIOD_MS 250"),
    M("dialog: left minimised inside when the window manager shows it under a notice", "ui/VoltaroDlg.cpp",
      "    ShowWindow(SW_SHOWNOACTIVATE);\n", ""),
    M("dialog: shown under a notice, it keeps the keys from the notice", "ui/VoltaroDlg.cpp",
      "        ::SetActiveWindow(box);\n", "        ;\n"),
    M("dialog: shown under nested notices, it gives the activation to the oldest", "ui/VoltaroDlg.cpp",
      "::GetTopWindow(NULL); window != NULL; window = ::GetWindow(window, GW_HWNDNEXT)",
      "::GetWindow(::GetTopWindow(NULL), GW_HWNDLAST); window != NULL; window = ::GetWindow(window, GW_HWNDPREV)"),
    M("dialog: minimised again while an older notice is still open", "ui/VoltaroDlg.cpp",
      "    if (ShownBox() != NULL)\n        return;\n", ""),
    M("dialog: minimised after a notice although the user had restored it", "ui/VoltaroDlg.cpp",
      "    if (!m_bShownForBox)\n        return;\n", ""),
    M("dialog: the icon drawn off centre", "ui/VoltaroDlg.cpp",
      "        int x = (rect.Width() - cxIcon + 1) / 2;", "        int x = (rect.Width() - cxIcon) / 2 + 1;",
      survives="for the empty client area of a minimised window, the one case there is, it gives the same "
               "position"),
    M("dialog: the icon's half pixel rounded down", "ui/VoltaroDlg.cpp",
      "        int x = (rect.Width() - cxIcon + 1) / 2;", "        int x = (rect.Width() - cxIcon) / 2;"),

    # The class-library stand-in, where the program relies on what the library does.
    M("framework: a dialog closed under a box of its own stays on the screen", "framework/dlgcore.cpp",
      "    ::EndDialog(m_hWnd, nResult);\n", ""),
]


def run(cmd, env=None, cwd=None):
    return subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class Runner:
    def __init__(self, a):
        self.a = a
        self.places = {"virtual": a.virtual, "desktop": a.desktop}

    def build(self, tiers):
        """Rebuilds what tiers need; returns the build's output when it failed."""
        trees = [self.a.win] + ([self.a.native] if "native" in tiers else [])
        for tree in trees:
            p = run(["cmake", "--build", tree])
            if p.returncode != 0:
                return p.stdout[-2000:]
        return None

    def failing(self, tier):
        """Names of the tier's tests that fail now, or None when the tier ran no test."""
        where, labels = TIERS[tier]
        env = dict(os.environ)
        tree = self.a.native
        if where != "native":
            tree = self.a.win
            display, prefix = self.places[where]
            env.update(DISPLAY=display, WINEPREFIX=prefix)
        report = os.path.join(tree, "mutate-junit.xml")
        if os.path.exists(report):
            os.remove(report)
        run(["ctest", "--test-dir", tree, "-L", labels, "--output-junit", report], env=env)
        try:
            cases = list(ET.parse(report).getroot().iter("testcase"))
        except (OSError, ET.ParseError):
            return None
        if not cases:
            return None
        failing = [c.get("name") for c in cases if c.get("status") != "run"]
        if 0 < len(failing) <= 3:
            # A test that failed for a moment's load on a shared machine passes again; one that
            # sees the mutation fails again. (Load does not fail more tests than a few at once,
            # and rerunning a tier's worth of failures, each waiting out its bounds, costs minutes.)
            os.remove(report)
            run(["ctest", "--test-dir", tree, "--rerun-failed", "--output-junit", report], env=env)
            try:
                again = ET.parse(report).getroot().iter("testcase")
                failing = [c.get("name") for c in again if c.get("status") != "run"]
            except (OSError, ET.ParseError):
                pass
        return failing


def apply(m, src, text):
    path = os.path.join(src, m.path)
    with open(path, encoding="utf-8") as f:
        original = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text(original))
    return original


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--src")
    p.add_argument("--native")
    p.add_argument("--win")
    p.add_argument("--virtual", nargs=2, metavar=("DISPLAY", "PREFIX"))
    p.add_argument("--desktop", nargs=2, metavar=("DISPLAY", "PREFIX"))
    p.add_argument("--list", action="store_true", help="print the table and stop")
    p.add_argument("--every-tier", action="store_true",
                   help="run every tier that can see a mutation, not only up to the first that catches it")
    p.add_argument("names", nargs="*", help="run only the mutations whose name holds one of these")
    a = p.parse_args()

    chosen = [m for m in MUTATIONS if not a.names or any(n in m.name for n in a.names)]
    if a.list:
        for m in chosen:
            print(f"{m.name}  [{m.path}; {', '.join(m.tiers)}]")
        return 0
    if not chosen:
        print("no mutation matches", file=sys.stderr)
        return 2

    # A table that no longer fits the code would test nothing: every mutation must apply.
    stale = []
    for m in chosen:
        with open(os.path.join(a.src, m.path), encoding="utf-8") as f:
            n = f.read().count(m.before)
        if n != 1:
            stale.append(f"{m.name}: its text occurs {n} times in {m.path}")
    if stale:
        print("the table does not fit the code:\n  " + "\n  ".join(stale), file=sys.stderr)
        return 2

    r = Runner(a)
    tiers = sorted({t for m in chosen for t in m.tiers}, key=list(TIERS).index)
    print(f"unmutated: building and running {', '.join(tiers)}", flush=True)
    problem = r.build(tiers)
    if problem:
        print(problem, file=sys.stderr)
        return 1
    for tier in tiers:
        failing = r.failing(tier)
        if failing is None or failing:
            print(f"the unmutated program does not pass the {tier} tier ({failing or 'no test ran'}): "
                  "mutations would mean nothing", file=sys.stderr)
            return 1

    rows = []
    for i, m in enumerate(chosen, 1):
        t0 = time.time()
        original = apply(m, a.src, lambda text: text.replace(m.before, m.after))
        try:
            problem = r.build(m.tiers)
            if problem:
                caught = None  # the table's mistake, not the tests'
                print(problem, file=sys.stderr)
            else:
                caught = []
                for tier in m.tiers:
                    failing = r.failing(tier)
                    caught += [f"{tier}: no test ran"] if failing is None else failing
                    if caught and not a.every_tier:
                        break
        finally:
            apply(m, a.src, lambda text: original)
        rows.append((m, caught))
        print(f"[{i}/{len(chosen)}] {m.name}: {verdict(m, caught)} ({time.time() - t0:.0f} s)", flush=True)
    r.build(tiers)

    print("\n| mutation | file | caught by |\n|---|---|---|")
    for m, caught in rows:
        print(f"| {m.name} | {m.path} | {verdict(m, caught)} |")
    killed = sum(1 for _, caught in rows if caught)
    expected = sum(1 for m, caught in rows if m.survives and caught == [])
    unexpected = [m.name for m, caught in rows if not as_expected(m, caught)]
    print(f"\nscore: {killed} of {len(rows)} mutations caught, {expected} survived as their rows expect" +
          (f"; not as expected: {'; '.join(unexpected)}" if unexpected else ""))
    return 0 if not unexpected else 1


def as_expected(m, caught):
    """Caught, or survived where the row says no test can see it; a table row that does not build
    is the table's mistake and never as expected."""
    if caught is None:
        return False
    return not caught if m.survives else bool(caught)


def verdict(m, caught):
    if caught is None:
        return "does not build (mend the table)"
    if m.survives:
        return f"survived, as expected: {m.survives}" if not caught else \
            f"**caught, though no user could see it** ({', '.join(caught)}): check the test and the row"
    return ", ".join(caught) if caught else "**survived**"


if __name__ == "__main__":
    sys.exit(main())

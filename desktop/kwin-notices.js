// kwin-notices.js - a KWin script that desktop/desktop-helpers.sh loads while Voltaro runs.
//
// Voltaro's notices belong to its main dialog, which stays minimised, and Wine marks each notice
// as a transient of it. KWin minimises the transients of a minimised window along with it (on X11
// and under Xwayland alike), so every notice would be unmapped and never seen. This keeps
// Voltaro's transients (the notices, the instructions, the About box) shown; the main dialog
// itself is left as the user has it.
//
// KWin 5 names the windows "clients" (workspace.clientList(), clientAdded), KWin 6 "windows"
// (windowList(), windowAdded); whichever this KWin has is used. A KWin with neither ends the
// script as it loads, and the helpers, which check that it runs, say so.
function show(window) {
    if (!window.minimized)
        return;
    window.minimized = false;
    // Wine reads a new window's place from KWin's first report of it. When KWin minimised the
    // window as it took it in, that report came now and then before KWin had placed it, and Wine
    // then had the shown notice at the screen's corner: a click on its OK missed. Moved there and
    // back, the window is told by KWin where it stands.
    var g = window.frameGeometry;
    window.frameGeometry = {x: g.x + 1, y: g.y, width: g.width, height: g.height};
    window.frameGeometry = {x: g.x, y: g.y, width: g.width, height: g.height};
}

function keepShown(window) {
    if (window.resourceClass != "voltaro.exe" || !window.transient)
        return;
    show(window);
    window.minimizedChanged.connect(function () {
        show(window);
    });
}

var kwin6 = typeof workspace.windowList == "function";
(kwin6 ? workspace.windowList() : workspace.clientList()).forEach(keepShown);
(kwin6 ? workspace.windowAdded : workspace.clientAdded).connect(keepShown);

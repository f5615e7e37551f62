// kwin-notices.js - a KWin script that scripts/desktop-helpers.sh loads while Voltaro runs.
//
// Voltaro's notices belong to its main dialog, which stays minimised, and Wine marks each notice
// as a transient of it. KWin minimises the transients of a minimised window along with it, so
// every notice would be unmapped and never seen. This keeps Voltaro's transients (the notices,
// the instructions, the About box) shown; the main dialog itself is left as the user has it.
function keepShown(window) {
    if (window.resourceClass != "voltaro.exe" || !window.transient)
        return;
    if (window.minimized)
        window.minimized = false;
    window.minimizedChanged.connect(function () {
        if (window.minimized)
            window.minimized = false;
    });
}

workspace.clientList().forEach(keepShown);
workspace.clientAdded.connect(keepShown);

// Runs the page script once the window has drawn its first frame. The script arrives
// before that frame is due, and compiling and running it first would hold back the
// document's static loading screen; the script itself is fetched meanwhile (a module
// preload). A hidden window draws no frames and starts the page when it is shown. Without
// the preload link (the development server) the page's own script tag starts the page and
// this does nothing.
(function () {
  // The task after the frame's callbacks runs once that frame has been painted.
  requestAnimationFrame(function () {
    setTimeout(function () {
      var entry = document.getElementById('kelvora-entry');
      if (entry) import(entry.href);
    }, 0);
  });
})();

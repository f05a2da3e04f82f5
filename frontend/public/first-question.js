// The page's first question, asked while its main script is still loading: the answer's
// trip into the page then overlaps loading and running that script. The bridge takes this
// answer for its first lean get_bootstrap. Outside the window it does nothing.
(function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.kelvora) return;
  var question = handlers.kelvora.postMessage({
    cmd: 'get_bootstrap',
    args: { history: false, descriptions: false, rows: true },
  });
  // Read by the bridge; a failure is reported there, not as an unhandled rejection here.
  question.catch(function () {});
  window.__kelvoraFirstBootstrap = question;
})();

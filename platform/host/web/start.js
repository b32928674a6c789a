// Runs the program's main, with the page's arguments, once the runtime is ready, and tells the page (Module.ended) its exit
// code once: when main returns, or when the program calls exit. Asyncify's pauses hand the
// thread back to the browser, so main "returns" early to the runtime's own start-up, which then
// never sees the real return; calling main through ccall's asynchronous form does.
// Included in the module's scope (--pre-js).
Module['noInitialRun'] = true;
var ulvo_ended = false;
function ulvo_end(code) {
  if (ulvo_ended) return;
  ulvo_ended = true;
  if (Module['ended']) Module['ended'](code);
}
Module['onExit'] = ulvo_end;
// main's argc and argv: the program's name, then the page's arguments (Module.arguments), on
// the stack below main's frames, as the runtime's own start-up puts them.
function ulvo_main_arguments() {
  var args = ['ulvo'].concat(Module['arguments'] || []);
  var argv = stackAlloc((args.length + 1) * 4);
  for (var i = 0; i < args.length; i++) HEAP32[(argv >> 2) + i] = allocateUTF8OnStack(args[i]);
  HEAP32[(argv >> 2) + args.length] = 0;
  return [args.length, argv];
}
Module['onRuntimeInitialized'] = function () {
  // A run the page let go of before it began (Module.dropped) does not begin.
  if (Module['dropped'] && Module['dropped']()) return;
  performance.mark('main');
  ccall('main', 'number', ['number', 'number'], ulvo_main_arguments(), { async: true }).then(
    function (code) {
      try {
        exit(code);
      } catch (e) {
        // exit ends the runtime by throwing ExitStatus: nothing to report.
      }
      ulvo_end(code);
    },
    function (e) {
      if (e instanceof ExitStatus) ulvo_end(e.status);
      else throw e;
    },
  );
};

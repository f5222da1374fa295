// Given to the node programs of the web build (--pre-js): Emscripten 3.1.6
// hands a program a made-up environment of its own, so node's is copied in
// before main runs (PELLUM_TRACER=reference, HOME, ...).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  Object.assign(ENV, process.env);
});

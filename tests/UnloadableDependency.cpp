// The one function of a small library that the test's unloadable platform
// plug-in links. The library is built into a folder of its own that neither
// the plug-in's run path nor the loader's search path names, so the plug-in
// is found (its metadata reads) and never loads.
int UnloadableDependencyAnswer() { return 42; }

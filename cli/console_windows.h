// The Windows side of vindrel-contar's entry: the arguments in Unicode, and console input and
// output through UTF-16, so that accents survive whatever the console's code page.
#pragma once

#ifdef _WIN32
namespace vindrel {

// Reads the arguments from the process's Unicode command line, connects the console (or the
// redirected standard streams) and runs the counter. Returns its exit status.
int executar_contador_no_windows();

}  // namespace vindrel
#endif

// The gearloom executable: the desktop window around the engine.
#include "shell/gtk/run.h"

int main(int argc, char** argv) { return gearloom::run(argc, argv); }

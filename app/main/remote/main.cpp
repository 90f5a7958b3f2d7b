// The application on its own: the console against whatever back ends the settings and the
// environment name (the production servers by default).
#include "app/main/TVBoxApp.h"

int main(int argc, char** argv) { return tvboxAppMain(argc, argv); }

// The door program: everything happens in door_main, which never returns.
#include "door/door.h"

int main(int argc, char** argv) { door_main(argc, argv); }

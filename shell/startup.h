// Start-up, message loop and shutdown; never returns. `argc` and `argv` are main's:
// vantro's options are answered, the toolkit's passed on to it.
#pragma once

[[noreturn]] void VantroMain(int argc, char** argv);

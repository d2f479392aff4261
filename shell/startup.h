// Start-up, message loop and shutdown; never returns.
#pragma once

[[noreturn]] void VantroMain();

// The program: one GtkApplication (single instance by its identifier), one
// window with the page, the bridge and the two URL schemes.
#pragma once

namespace brindal {

// Builds and runs the application; returns the process status when the
// event loop has ended.
int run(int argc, char** argv);

}  // namespace brindal

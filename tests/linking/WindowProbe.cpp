// Linked against the window's Qt-free side alone, with every library of its link closure recorded
// as needed, so the test below sees whatever that side would bring in beside Qt.
#include "window/StartUp.h"

int main() { return window::lookupFailedText().gbk[0] != '\0' ? 0 : 1; }

// Linked against the flow layer alone, with every library of its link closure recorded as
// needed, so the test below sees whatever the layer would bring into a program.
#include "flow/Plan.h"

int main() { return flow::hostNames("a.example, b.example").size() == 2 ? 0 : 1; }

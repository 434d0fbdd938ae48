// Placeholder until the inspection tool is written.
#include <iostream>
int main() { std::cout << "{}\n"; }

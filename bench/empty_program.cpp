// The baseline for process start-up in process_start.sh: a C++ program that does nothing.
int main() { return 0; }

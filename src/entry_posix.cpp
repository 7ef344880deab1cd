// The program's entry point on Linux: it takes no arguments.
int morvik_main();

int main() { return morvik_main(); }

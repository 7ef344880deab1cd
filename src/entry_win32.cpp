// The program's entry point on Windows (a window program, wide-character entry): it takes no
// arguments; where it runs from is asked of the system, never of the command line.
int morvik_main();

int wmain() { return morvik_main(); }

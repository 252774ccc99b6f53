/* The smallest C program: what starting a process costs, for the start-up
   time of zokps beside it. */
int main(void) { return 0; }

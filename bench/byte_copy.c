/* Copies standard input to standard output one byte at a time through
   stdio: the floor for a filter that looks at every byte. Built with
   -DUNLOCKED it uses the unlocked calls, which skip the stream lock that
   getchar and putchar take on every byte. */
#include <stdio.h>

#ifdef UNLOCKED
#define get_byte() getchar_unlocked()
#define put_byte(c) putchar_unlocked(c)
#else
#define get_byte() getchar()
#define put_byte(c) putchar(c)
#endif

int main(void)
{
    int c;
    while ((c = get_byte()) != EOF) put_byte(c);
    return 0;
}

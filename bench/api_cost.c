/* The cost of rendering one page from memory through the library, to set
   beside the command line's run on the same page:
       pagetxt_api_cost FILE [runs [options]]
   renders FILE `runs` times (default 20) with one renderer, the text going
   to a callback that counts it, and prints the fastest and the median
   run's milliseconds and MB/s. `options` is a group of flag letters as the
   command line takes them ("rl", "dlix"; -w 80 goes with r). With runs 1
   it makes exactly one render: for instruction counts under callgrind. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <pagetxt.h>

static int count_bytes(void *userdata, const char *bytes, size_t size)
{
    (void)bytes;
    *(size_t *)userdata += size;
    return 0;
}

static int compare_doubles(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [runs [options]]\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    rewind(in);
    char *page = malloc((size_t)size);
    if (page == NULL || fread(page, 1, (size_t)size, in) != (size_t)size) return 1;
    fclose(in);
    int runs = argc > 2 ? atoi(argv[2]) : 20;
    if (runs < 1) runs = 1;

    pagetxt_options *options = pagetxt_options_new();
    for (const char *letter = argc > 3 ? argv[3] : ""; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'r': pagetxt_options_set_wrap(options, 1); pagetxt_options_set_width(options, 80); break;
        case 'd': pagetxt_options_set_unique_links(options, 1); break;
        case 'l': pagetxt_options_set_list_links(options, 1); break;
        case 'i': pagetxt_options_set_link_numbers(options, 1); break;
        case 'x': pagetxt_options_set_export_links(options, 1); break;
        default: fprintf(stderr, "unknown option letter %c\n", *letter); return 2;
        }
    }
    size_t written = 0;
    pagetxt_callbacks callbacks = {0};
    callbacks.write = count_bytes;
    callbacks.userdata = &written;
    pagetxt_renderer *renderer = pagetxt_renderer_new(options, &callbacks);
    pagetxt_options_free(options);
    if (renderer == NULL) return 1;

    double *milliseconds = malloc(sizeof *milliseconds * (size_t)runs);
    for (int run = 0; run < runs; ++run) {
        struct timespec start, end;
        written = 0;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int outcome = pagetxt_render_memory(renderer, page, (size_t)size);
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (outcome != PAGETXT_DONE) {
            fprintf(stderr, "%s\n", pagetxt_renderer_message(renderer));
            return 1;
        }
        milliseconds[run] = (double)(end.tv_sec - start.tv_sec) * 1e3 +
                            (double)(end.tv_nsec - start.tv_nsec) / 1e6;
    }
    qsort(milliseconds, (size_t)runs, sizeof *milliseconds, compare_doubles);
    double megabytes = (double)size / 1e6;
    printf("%ld bytes in, %zu out; %d runs: fastest %.3f ms (%.0f MB/s), median %.3f ms\n", size,
           written, runs, milliseconds[0], megabytes / (milliseconds[0] / 1e3), milliseconds[runs / 2]);
    pagetxt_renderer_free(renderer);
    free(milliseconds);
    free(page);
    return 0;
}

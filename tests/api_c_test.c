/* The C API from C, against the installed header and library: built by
   tests/library_test.sh with pkg-config and with find_package(pagetxt).
   Exits 0 when every check holds, else names the first that does not. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pagetxt.h>

static int failures = 0;

static void check(int holds, const char *what)
{
    if (!holds) {
        fprintf(stderr, "api_c_test: %s\n", what);
        ++failures;
    }
}

struct buffer {
    char bytes[65536];
    size_t used;
};

static int collect(void *userdata, const char *bytes, size_t size)
{
    struct buffer *out = userdata;
    if (size > sizeof out->bytes - 1 - out->used) return 1;
    memcpy(out->bytes + out->used, bytes, size);
    out->used += size;
    out->bytes[out->used] = '\0';
    return 0;
}

static int links_seen = 0;
static int hidden_seen = 0;

static void count_link(void *userdata, const char *kind, const char *url, size_t url_size, int hidden)
{
    (void)userdata;
    if (strcmp(kind, "link") == 0 && url_size == 23 && memcmp(url, "https://example.org/a/b", 23) == 0) {
        ++links_seen;
    }
    if (hidden) ++hidden_seen;
}

struct pieces {
    const char *text;
    size_t at;
    size_t size;
};

/* Two bytes at a time, then a read error with errno set. */
static long read_two(void *userdata, char *buffer, size_t size)
{
    struct pieces *input = userdata;
    size_t count = input->size - input->at;
    if (count == 0) {
        errno = ENETDOWN;
        return -1;
    }
    if (count > 2) count = 2;
    if (count > size) count = size;
    memcpy(buffer, input->text + input->at, count);
    input->at += count;
    return (long)count;
}

int main(void)
{
    static const char page[] = "<h1>Title</h1><p>Some <a href=\"b\">text</a> here.<img hidden src=x.png>";
    static struct buffer out;
    pagetxt_options *options = pagetxt_options_new();
    pagetxt_callbacks callbacks;
    pagetxt_renderer *renderer;
    struct pieces input;
    static char long_page[4096];
    static char expected[sizeof out.bytes];
    int i;

    check(options != NULL, "pagetxt_options_new");
    check(pagetxt_options_set_width(options, 0) == PAGETXT_BAD_OPTION, "width 0 refused");
    check(strcmp(pagetxt_options_message(options), "pagetxt: -w: not a width greater than 0: 0") == 0,
          "width 0: the command line's message");
    check(pagetxt_options_set_base(options, "https://example.org/a/") == PAGETXT_DONE, "base");
    check(pagetxt_options_set_link_numbers(options, 1) == PAGETXT_DONE, "-i");
    check(pagetxt_options_set_export_links(options, 1) == PAGETXT_DONE, "-x");

    memset(&callbacks, 0, sizeof callbacks);
    callbacks.write = collect;
    callbacks.link = count_link;
    callbacks.userdata = &out;
    renderer = pagetxt_renderer_new(options, &callbacks);
    pagetxt_options_free(options);  /* the renderer has its own copy */
    check(renderer != NULL, "pagetxt_renderer_new");

    check(pagetxt_render_memory(renderer, page, strlen(page)) == PAGETXT_DONE, "render from memory");
    check(strstr(out.bytes, "Title") != NULL && strstr(out.bytes, "text[1]") != NULL,
          "the text, its link numbered");
    check(links_seen == 1 && hidden_seen == 1, "the link callback: one visible, one hidden");

    /* A longer one read in pieces is rendered up to its read error, which is
       told; one in its first 1024 bytes would come before any text. */
    strcpy(long_page, page);
    for (i = 0; i < 400; ++i) strcat(long_page, " more");
    out.used = 0;
    check(pagetxt_render_memory(renderer, long_page, strlen(long_page)) == PAGETXT_DONE, "long page");
    memcpy(expected, out.bytes, out.used + 1);
    out.used = 0;
    out.bytes[0] = '\0';
    input.text = long_page;
    input.at = 0;
    input.size = strlen(long_page);
    check(pagetxt_render_read(renderer, read_two, &input) == PAGETXT_READ_ERROR, "read error");
    check(strncmp(pagetxt_renderer_message(renderer), "pagetxt: read: ", 15) == 0, "read error message");
    /* All was read before the error: the text is there, its end and listing are not. */
    check(out.used > 0 && strncmp(out.bytes, expected, out.used) == 0, "rendered up to the read error");

    check(strcmp(pagetxt_version(), "") != 0, "pagetxt_version");
    pagetxt_renderer_free(renderer);
    if (failures == 0) printf("api_c_test: ok\n");
    return failures == 0 ? 0 : 1;
}

/*
 * pagetxt.h: HTML documents rendered as terminal text, from a C program.
 *
 * The same renderer as the pagetxt command, in one streaming pass, for any
 * number of documents and in any number of threads:
 *
 *     pagetxt_options *options = pagetxt_options_new();
 *     pagetxt_options_set_wrap(options, 1);            (as -r)
 *     pagetxt_options_set_width(options, 80);          (as -w 80)
 *
 *     pagetxt_callbacks callbacks = {0};
 *     callbacks.write = my_write;                      (the text, block by block)
 *     callbacks.userdata = my_state;
 *     pagetxt_renderer *renderer = pagetxt_renderer_new(options, &callbacks);
 *     pagetxt_options_free(options);                   (the renderer keeps a copy)
 *
 *     int outcome = pagetxt_render_memory(renderer, html, html_size);
 *     if (outcome != PAGETXT_DONE) fprintf(stderr, "%s\n", pagetxt_renderer_message(renderer));
 *     ... more documents ...
 *     pagetxt_renderer_free(renderer);
 *
 * Lifetime and threads. An options object and a renderer belong to whoever
 * made them: one thread at a time may use each, and any number of them may
 * be used at once in separate threads. The library keeps no state of its
 * own besides them, installs no signal handler, never ends the process and
 * writes nothing to any descriptor: everything it has to say comes back as
 * a status and a message. A renderer keeps what it allocates from one
 * document to the next, so a batch of small documents costs no more per
 * document than the command line's batch of files.
 *
 * Callbacks are called from inside the render call, in the caller's thread;
 * they must not call back into the renderer that called them (such a call
 * returns PAGETXT_BAD_CALL).
 *
 * Messages are what the command line writes to standard error, without the
 * line end: "pagetxt: -w: not a width greater than 0: 0". A message
 * returned stays valid until the next call on the same object.
 */
#ifndef PAGETXT_H
#define PAGETXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the library's calls: the only names its shared form exports. */
#if defined(__GNUC__)
#define PAGETXT_EXPORT __attribute__((visibility("default")))
#else
#define PAGETXT_EXPORT
#endif

/* The library's version, as "pagetxt --version" gives it, e.g. "0.1.0". */
PAGETXT_EXPORT const char *pagetxt_version(void);

/* What a call ended with. */
enum pagetxt_status {
    PAGETXT_DONE = 0,           /* the document is rendered whole; an option is set */
    PAGETXT_WARNING = 1,        /* option set, but see the message: a selector with
                                   syntax selectors lack, which matches next to nothing */
    PAGETXT_BAD_OPTION = 2,     /* option value refused, the option unchanged */
    PAGETXT_DEPTH_LIMIT = 3,    /* the document nests too deep: rendered up to there */
    PAGETXT_READ_ERROR = 4,     /* the read callback failed: rendered up to there */
    PAGETXT_CANNOT_CONVERT = 5, /* not returned: every encoding is decoded; the number
                                   stays as it was given out */
    PAGETXT_OUT_OF_MEMORY = 6,  /* the document is cut short, as the command line cuts it:
                                   the text rendered so far is written, but for a word
                                   still being wrapped; the renderer stays usable */
    PAGETXT_WRITE_ERROR = 7,    /* the write callback failed: nothing more was written */
    PAGETXT_BAD_CALL = 8,       /* a null pointer where one is needed, or a call from a
                                   callback into the renderer that called it */
    PAGETXT_INTERNAL_ERROR = 9, /* a fault of the library's own; the message names it */
    PAGETXT_OPEN_ERROR = 10     /* pagetxt_render_file could not open the file: nothing
                                   was rendered */
};

/* ---- Options ------------------------------------------------------------
 * One setter per command-line option, named after what it does; each
 * returns PAGETXT_DONE, PAGETXT_WARNING or PAGETXT_BAD_OPTION (or
 * PAGETXT_BAD_CALL for a null options object), and leaves its message in
 * pagetxt_options_message. Flags take 0 for off and anything else for on
 * (the command line's letters toggle; these set). Strings are copied.
 */
typedef struct pagetxt_options pagetxt_options;

/* The command line's defaults: width 77, nothing else on. NULL when out of memory. */
PAGETXT_EXPORT pagetxt_options *pagetxt_options_new(void);
/* A copy of `options`, or NULL when out of memory. */
PAGETXT_EXPORT pagetxt_options *pagetxt_options_copy(const pagetxt_options *options);
PAGETXT_EXPORT void pagetxt_options_free(pagetxt_options *options);
/* The last setter's message, "" when it had none. */
PAGETXT_EXPORT const char *pagetxt_options_message(const pagetxt_options *options);

PAGETXT_EXPORT int pagetxt_options_set_utf8_drawing(pagetxt_options *options, int on);   /* -8 */
PAGETXT_EXPORT int pagetxt_options_set_ansi(pagetxt_options *options, int on);           /* -a */
/* -b: an absolute URI every document's links resolve against, over its own
   base; NULL for none. */
PAGETXT_EXPORT int pagetxt_options_set_base(pagetxt_options *options, const char *uri);
/* -c: every document's encoding, by any of its labels, unless a byte order
   mark says otherwise; NULL to read it from the document. */
PAGETXT_EXPORT int pagetxt_options_set_charset(pagetxt_options *options, const char *label);
PAGETXT_EXPORT int pagetxt_options_set_unique_links(pagetxt_options *options, int on);   /* -d */
PAGETXT_EXPORT int pagetxt_options_set_link_numbers(pagetxt_options *options, int on);   /* -i */
PAGETXT_EXPORT int pagetxt_options_set_link_targets(pagetxt_options *options, int on);   /* -I */
PAGETXT_EXPORT int pagetxt_options_set_list_links(pagetxt_options *options, int on);     /* -l */
PAGETXT_EXPORT int pagetxt_options_set_wrap(pagetxt_options *options, int on);           /* -r */
/* -s: show only what the selectors match; NULL for everything. */
PAGETXT_EXPORT int pagetxt_options_set_show(pagetxt_options *options, const char *selectors);
/* -u: hide what the selectors match; NULL for nothing. */
PAGETXT_EXPORT int pagetxt_options_set_hide(pagetxt_options *options, const char *selectors);
/* -w: the terminal's width in columns, from 1 to 2147483647. */
PAGETXT_EXPORT int pagetxt_options_set_width(pagetxt_options *options, long long columns);
/* -w as the command line reads its argument: a decimal number as far as its
   digits go ("80x" is 80); a message quotes `text` whole. */
PAGETXT_EXPORT int pagetxt_options_set_width_text(pagetxt_options *options, const char *text);
/* -x: each document's references go to the link callback at its end. */
PAGETXT_EXPORT int pagetxt_options_set_export_links(pagetxt_options *options, int on);
/* Whether the references exported also get the listing, as -x gives it (on,
   the default); off, they go to the link callback alone, and the text has a
   listing only with pagetxt_options_set_list_links. */
PAGETXT_EXPORT int pagetxt_options_set_export_listing(pagetxt_options *options, int on);

/* ---- Rendering ----------------------------------------------------------
 */

/* Takes `size` bytes of text. Return 0 when all were taken; anything else
   is a write error: nothing more of the document is written. */
typedef int (*pagetxt_write_fn)(void *userdata, const char *bytes, size_t size);
/* One link reference, with pagetxt_options_set_export_links on: its kind
   ("link" for an a element, else the tag's name, e.g. "img"), its resolved
   URL (`url_size` bytes, not NUL-terminated) and whether its element was
   hidden (it has no number). Called at the end of the document, the visible
   references first in the order of their numbers, then the hidden ones,
   after the text before the listing has gone to the write callback. The
   command line's -x writes each as its kind, a tab, the URL and a line end. */
typedef void (*pagetxt_link_fn)(void *userdata, const char *kind, const char *url,
                                size_t url_size, int hidden);
/* Reads up to `size` bytes of the document into `buffer`. Returns how many,
   0 at its end, or -1 for a read error (errno, when set, names it). */
typedef long (*pagetxt_read_fn)(void *userdata, char *buffer, size_t size);

/* The renderer's callbacks, all with its userdata. Zero-fill it first:
   fields may be added at its end, and zero is their default. */
typedef struct pagetxt_callbacks {
    pagetxt_write_fn write; /* NULL: the text is dropped */
    pagetxt_link_fn link;   /* NULL: the references are dropped */
    void *userdata;
} pagetxt_callbacks;

typedef struct pagetxt_renderer pagetxt_renderer;

/* A renderer with a copy of `options` (NULL: the defaults) and of
   `callbacks`. NULL when out of memory or `callbacks` is NULL. */
PAGETXT_EXPORT pagetxt_renderer *pagetxt_renderer_new(const pagetxt_options *options,
                                       const pagetxt_callbacks *callbacks);
/* A renderer ends: what it holds is freed, and so is the renderer itself
   unless it was made in the caller's storage (pagetxt_renderer_init),
   which stays the caller's. */
PAGETXT_EXPORT void pagetxt_renderer_free(pagetxt_renderer *renderer);

/* A renderer in the caller's storage, as a z_stream is: in a static block,
   or inside an object of the caller's, so that its address is known and no
   allocation makes it. Bytes `pagetxt_renderer_init` needs; ask at run time,
   as they change from one version of the library to another. */
PAGETXT_EXPORT size_t pagetxt_renderer_size(void);
/* Makes a renderer as pagetxt_renderer_new does in the `size` bytes at
   `storage`, aligned as malloc aligns, and returns `storage` as it. NULL
   when they are too few or not so aligned, when out of memory or when
   `callbacks` is NULL. The storage is not to be used otherwise, nor moved,
   until pagetxt_renderer_free. */
PAGETXT_EXPORT pagetxt_renderer *pagetxt_renderer_init(void *storage, size_t size,
                                                       const pagetxt_options *options,
                                                       const pagetxt_callbacks *callbacks);

/* The name the messages of the documents rendered from now on give, as the
   command line gives a file's: "pagetxt: NAME: max node depth reached: 4096";
   NULL for none ("pagetxt: read: ..." for a read error then). Copied; its
   control characters and bytes that are not UTF-8 are shown as octal
   escapes. */
PAGETXT_EXPORT int pagetxt_renderer_set_name(pagetxt_renderer *renderer, const char *name);

/* Renders one document of `size` bytes, which stay the caller's. */
PAGETXT_EXPORT int pagetxt_render_memory(pagetxt_renderer *renderer, const void *data, size_t size);
/* Renders one document read through `read`, asked for up to 64 KiB at a
   time; its first 1024 bytes are read before anything is rendered (they
   decide its encoding), and it is rendered as it arrives after that. Memory
   does not grow with the document's size. */
PAGETXT_EXPORT int pagetxt_render_read(pagetxt_renderer *renderer, pagetxt_read_fn read,
                                       void *read_userdata);
/* Renders one document read from descriptor `fd`, as the command line
   reads standard input: read(2) in blocks of 64 KiB, a read that a signal
   interrupts made again, a non-blocking descriptor waited on. A read error
   is PAGETXT_READ_ERROR, its message naming the renderer's name ("pagetxt:
   NAME: Is a directory") or "read". `fd` stays open and the caller's. */
PAGETXT_EXPORT int pagetxt_render_fd(pagetxt_renderer *renderer, int fd);
/* Renders the file at `path`, as the command line renders a file operand:
   opened for reading (and closed again), read as pagetxt_render_fd reads,
   its messages naming `path` instead of the renderer's name. A file that
   cannot be opened is PAGETXT_OPEN_ERROR, "pagetxt: PATH: No such file or
   directory", and nothing is written. */
PAGETXT_EXPORT int pagetxt_render_file(pagetxt_renderer *renderer, const char *path);
/* The message of the last document's outcome, "" when it was PAGETXT_DONE. */
PAGETXT_EXPORT const char *pagetxt_renderer_message(const pagetxt_renderer *renderer);

#ifdef __cplusplus
}
#endif

#endif

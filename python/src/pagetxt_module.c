/*
 * pagetxt._pagetxt: the renderer for Python, over the C library alone.
 *
 * A call takes a renderer from its options' pool, lets go of the GIL,
 * renders into buffers of its own (the text, the references) and, holding
 * the GIL again, turns them into Python objects. Renderers are kept from
 * one call to the next, so a small page costs what the library's batch of
 * small documents costs, plus the call.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pagetxt.h"

/* ---- What a render call collects while the GIL is let go ---------------- */

typedef struct {
    /* The block is NULL until the first byte is added, and again after buffer_reset gives back a
       large one, so a reader must go by `used` and not expect a pointer. The buffer owns the
       block; slot_free frees it with the slot. */
    char *bytes;
    /* Bytes filled so far, at most `room`. buffer_add relies on that when it subtracts the two,
       since both are unsigned. */
    size_t used;
    size_t room;
} Buffer;

/* A buffer keeps this much room from one call to the next; more is given back. */
#define KEPT_ROOM ((size_t)1 << 18)

/* Appends `size` bytes, doubling the room until they fit. With 4000 used of 4096 and 5000 to add,
   the room goes to 8192 (4192 free, too few) and then to 16384. Returns -1 when there is no
   memory, with the earlier contents and `used` as they were. It touches no Python object, as it
   runs while the GIL is let go. */
static int buffer_add(Buffer *buffer, const void *bytes, size_t size)
{
    /* Nothing to add must not reach memcpy, as the block may still be NULL here. */
    if (size == 0) return 0;
    if (size > buffer->room - buffer->used) {
        size_t room = buffer->room != 0 ? buffer->room : 4096;
        while (room - buffer->used < size) {
            /* Another doubling would wrap around SIZE_MAX and the loop would then take a small
               room for a large one. */
            if (room > SIZE_MAX / 2) return -1;
            room *= 2;
        }
        /* The result goes into a variable of its own because a failed realloc leaves the old block
           allocated; assigning it straight to `bytes` would lose that block. */
        char *grown = realloc(buffer->bytes, room);
        if (grown == NULL) return -1;
        buffer->bytes = grown;
        buffer->room = room;
    }
    memcpy(buffer->bytes + buffer->used, bytes, size);
    buffer->used += size;
    return 0;
}

/* Empties the buffer for the next call. A room of up to 262144 bytes is kept, so the next document
   of that size needs no allocation; one that had grown to 524288 is freed, so one large page does
   not hold its memory for as long as the slot stays in the pool. */
static void buffer_reset(Buffer *buffer)
{
    buffer->used = 0;
    if (buffer->room > KEPT_ROOM) {
        free(buffer->bytes);
        buffer->bytes = NULL;
        buffer->room = 0;
    }
}

/* One renderer of a pool, and the state of the call using it. */
typedef struct Slot {
    /* The next idle slot of the same pool. It means something only while the slot is in an idle
       list; slot_take sets it to NULL. */
    struct Slot *next;
    /* Made with this slot as the callbacks' userdata, so a slot must stay at its address for as
       long as its renderer lives. */
    pagetxt_renderer *renderer;
    Buffer text;
    Buffer links;     /* a reference each: hidden byte, kind with its NUL, size, url */
    /* Set by keep_link, whose callback type returns nothing and so cannot tell the library to
       stop. finish_call reads it and raises MemoryError. */
    int links_failed; /* a reference could not be kept */
    /* Reading a file object: the object, the thread state saved while the
       GIL is let go, and what its read raised. */
    PyObject *file;
    PyThreadState *thread;
    PyObject *read_error;
} Slot;

/* The write callback, called without the GIL, so it must not use the Python API. Its 1 makes the
   library stop with PAGETXT_WRITE_ERROR, which finish_call turns into MemoryError, since lack of
   memory is the one way this write can fail. */
static int write_text(void *userdata, const char *bytes, size_t size)
{
    Slot *slot = userdata;
    return buffer_add(&slot->text, bytes, size) == 0 ? 0 : 1;
}

/* The link callback: packs one reference behind the last, without the GIL. With an 8-byte size_t,
   the kind "img" and a URL of 20 bytes take 1 + 4 + 8 + 20 = 33 bytes. make_links reads the fields
   back in this same order, so the two must change together. */
static void keep_link(void *userdata, const char *kind, const char *url, size_t url_size,
                      int hidden)
{
    Slot *slot = userdata;
    unsigned char flag = hidden ? 1 : 0;
    /* The || stops at the first piece that does not fit, which can leave half a record in the
       buffer. That is harmless because links_failed makes finish_call return before make_links
       would parse it. */
    if (buffer_add(&slot->links, &flag, 1) != 0 ||
        buffer_add(&slot->links, kind, strlen(kind) + 1) != 0 ||
        buffer_add(&slot->links, &url_size, sizeof url_size) != 0 ||
        buffer_add(&slot->links, url, url_size) != 0) {
        slot->links_failed = 1;
    }
}

/* The exception raised, taken (normalised, with its traceback), or NULL. */
static PyObject *take_exception(void)
{
#if PY_VERSION_HEX >= 0x030C0000
    /* Clears the error indicator and gives the caller a reference of its own. */
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    /* No exception was pending, so there is nothing to normalise or release. */
    if (type == NULL) return NULL;
    PyErr_NormalizeException(&type, &value, &traceback);
    /* In this older form the traceback is fetched apart from the exception; attaching it here lets
       raise_again, or a __cause__, still show where the error arose. */
    if (value != NULL && traceback != NULL) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

static void raise_again(PyObject *exception)
{
#if PY_VERSION_HEX >= 0x030C0000
    /* Takes over the caller's reference to `exception`, as the PyErr_Restore below does, so the
       caller must not release it afterwards. */
    PyErr_SetRaisedException(exception);
#else
    PyObject *type = (PyObject *)Py_TYPE(exception);
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

/* The read callback for a file object: takes the GIL for the object's own
   readinto, and lets go of it again. */
static long read_file(void *userdata, char *to, size_t size)
{
    /* Works in three steps: take the GIL, call readinto on a memoryview over the library's own
       buffer, let go of the GIL. The document's bytes thus reach the renderer without a bytes
       object in between. A failure is kept in slot->read_error for finish_call, and the library
       learns of it through -1 and errno. */
    Slot *slot = userdata;
    /* Takes up the thread state that render_source saved before the render, or that the end of the
       previous read saved. Each restore here is matched by the save at the bottom, so the render
       always goes on without the GIL. */
    PyEval_RestoreThread(slot->thread);
    long got = -1;
    /* The error reported when the exception has no usable errno of its own, as with a ValueError. */
    int error = EIO;
    /* A memoryview's length is a Py_ssize_t, so a larger request is cut down; reading less than
       asked is allowed. */
    if (size > PY_SSIZE_T_MAX) size = PY_SSIZE_T_MAX;
    PyObject *result = NULL;
    PyObject *view = PyMemoryView_FromMemory(to, (Py_ssize_t)size, PyBUF_WRITE);
    if (view != NULL) {
        result = PyObject_CallMethod(slot->file, "readinto", "O", view);
        /* Set aside before the next call into Python, which must not be made with an exception
           pending. */
        PyObject *raised = take_exception();
        /* The object must not keep the memory past the call. */
        PyObject *released = PyObject_CallMethod(view, "release", NULL);
        /* Releasing fails when something still holds an export of the view. The result is dropped
           then, which turns the read into an error, because the library's buffer may not be used
           after this callback returns. */
        if (released == NULL) {
            Py_CLEAR(result);
            if (raised != NULL) PyErr_Clear(); /* readinto's own error is the one told */
        }
        /* Puts readinto's exception back, so that the common error path below finds it in the
           indicator like the other failures. */
        if (raised != NULL) raise_again(raised);
        Py_XDECREF(released);
        Py_DECREF(view);
    }
    /* A raw non-blocking file returns None when it has no data yet. That must not pass for 0,
       which would end the document early. */
    if (result == Py_None) {
        PyErr_SetString(PyExc_BlockingIOError, "the file has no data ready (non-blocking)");
    } else if (result != NULL) {
        Py_ssize_t count = PyLong_AsSsize_t(result);
        /* -1 may be a real return value or the sign of a failed conversion; only the error
           indicator tells them apart. A real -1 goes on to the range check and becomes a
           ValueError. */
        if (count == -1 && PyErr_Occurred()) {
            /* not a number: raised already */
        } else if (count < 0 || (size_t)count > size) {
            PyErr_Format(PyExc_ValueError, "readinto returned %zd for a buffer of %zu bytes", count,
                         size);
        } else {
            /* 0 passes through here too and tells the library that the document has ended. */
            got = (long)count;
        }
    }
    Py_XDECREF(result);
    if (got < 0) {
        PyObject *value = take_exception();
        /* The message names the system's error, when it was one. */
        if (value != NULL && PyErr_GivenExceptionMatches(value, PyExc_OSError)) {
            PyObject *number = PyObject_GetAttrString(value, "errno");
            if (number != NULL && PyLong_Check(number)) {
                long n = PyLong_AsLong(number);
                /* The range check leaves EIO in place for an errno of 0, a negative one or one too
                   large for an int. For a number that does not fit a long, PyLong_AsLong gives -1
                   with an OverflowError, which the PyErr_Clear below removes. */
                if (n > 0 && n < INT_MAX) error = (int)n;
            }
            Py_XDECREF(number);
            PyErr_Clear();
        }
        /* Kept until slot_give_back clears it; in between, finish_call hangs it on the RenderError
           as its cause. */
        Py_XSETREF(slot->read_error, value);
    }
    /* The GIL goes first and errno is set after it, directly before the return, so that nothing
       done while letting go of the GIL can overwrite the value the library is to read. */
    slot->thread = PyEval_SaveThread();
    if (got < 0) errno = error;
    return got;
}

/* ---- The module's types and state --------------------------------------- */

static PyObject *render_error;     /* pagetxt.RenderError */
/* The category warn_options warns with; a subclass of UserWarning, so Python's warning filters
   apply to it. */
static PyObject *selector_warning; /* pagetxt.SelectorWarning */
static PyTypeObject link_type;     /* pagetxt.Link */
static PyTypeObject result_type;   /* pagetxt.Result */
static PyTypeObject renderer_type; /* pagetxt.Renderer */
/* Maps a key tuple built by cached_renderer to a Renderer. The dict holds a reference to each, so
   their idle renderers live on between calls until the cache is cleared. */
static PyObject *renderers;        /* the module functions' Renderers, by their options */
/* NULL until the first call without options, then held from call to call. It is kept out of
   `renderers`, so clearing that cache does not drop it. */
static PyObject *default_renderer; /* the Renderer of no options */

/* The module functions keep at most this many option sets' Renderers. */
#define CACHED_RENDERERS 64
/* A pool keeps at most this many idle renderers. */
#define POOLED 16

/* A Renderer's options in four variants, each with a pool of its own: for
   bytes, or for a str (taken as UTF-8); the references as data, or not. */
enum { STR_VARIANT = 1, LINKS_VARIANT = 2, VARIANTS = 4 };

/* Four option sets and four pools, indexed by the same variant: 0 for bytes, 1 for a str, 2 for
   bytes with references, 3 for a str with references. A library renderer copies its options when
   it is made, so a slot belongs to one variant and must go back to the pool it came from. */
typedef struct {
    PyObject_HEAD
    pagetxt_options *options[VARIANTS];
    /* Whether the caller named a charset. render_html needs it to refuse a str, as the options
       object itself is not asked. */
    int charset_given;
    /* Filled once when the options are read and not changed after. A Renderer reports them when it
       is made; the module functions report them at each call, cached or not. */
    PyObject *warnings; /* tuple of the options' warnings, as str */
    /* Singly linked, last in first out: the slot used most recently is taken again first. Slots in
       use are in no list. */
    Slot *idle[VARIANTS];
    int idle_count[VARIANTS];
} RendererObject;

/* For a slot that is in no list and in no call. It does not release read_error, which
   slot_give_back has cleared by then. */
static void slot_free(Slot *slot)
{
    pagetxt_renderer_free(slot->renderer);
    free(slot->text.bytes);
    free(slot->links.bytes);
    free(slot);
}

/* A renderer of the pool for `variant`, made when none is idle; NULL with
   MemoryError set. Called with the GIL. */
static Slot *slot_take(RendererObject *self, int variant)
{
    /* Whoever takes a slot has it alone until slot_give_back, so calls in several threads each
       render with their own. The GIL guards the list itself; no other lock does. */
    Slot *slot = self->idle[variant];
    if (slot != NULL) {
        self->idle[variant] = slot->next;
        self->idle_count[variant]--;
        slot->next = NULL;
        return slot;
    }
    /* Zero-filled, which is the state of a slot at rest: both buffers empty, no failed link, no
       file, no read error. */
    slot = calloc(1, sizeof *slot);
    if (slot == NULL) return (Slot *)PyErr_NoMemory();
    pagetxt_callbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.write = write_text;
    callbacks.link = keep_link;
    callbacks.userdata = slot;
    slot->renderer = pagetxt_renderer_new(self->options[variant], &callbacks);
    if (slot->renderer == NULL) {
        free(slot);
        return (Slot *)PyErr_NoMemory();
    }
    return slot;
}

/* Returns a slot to rest and to its pool. It needs the GIL, and must come after finish_call, which
   still reads the buffers, the renderer's message and read_error. */
static void slot_give_back(RendererObject *self, int variant, Slot *slot)
{
    buffer_reset(&slot->text);
    buffer_reset(&slot->links);
    slot->links_failed = 0;
    slot->file = NULL;
    slot->thread = NULL;
    /* Dropping the exception may run Python code of any kind, so it is done before the idle list
       is touched. */
    Py_CLEAR(slot->read_error);
    /* If 20 threads render at once with one variant, 20 slots exist for a while; as they come
       back, the first 16 are kept and the other 4 freed. */
    if (self->idle_count[variant] >= POOLED) {
        slot_free(slot);
        return;
    }
    slot->next = self->idle[variant];
    self->idle[variant] = slot;
    self->idle_count[variant]++;
}

/* ---- Options -------------------------------------------------------------- */

/* The options in the order of their keywords: width, the flags, the strings. */
enum { FLAG_OPTIONS = 7, STRING_OPTIONS = 4, FIRST_STRING = 1 + FLAG_OPTIONS,
       /* FIRST_STRING comes to 8 and OPTION_COUNT to 12. CHARSET_STRING counts within the strings
          alone: charset is strings[1], but entry 9 of option_names. */
       OPTION_COUNT = FIRST_STRING + STRING_OPTIONS, CHARSET_STRING = 1 };

/* What the caller gave, before any check of its type. The references are borrowed from the call's
   arguments, so a value must not outlive the call; zero-filled means that no option was given. */
typedef struct {
    PyObject *width; /* an int, or NULL for the default */
    /* In the order of flag_setters; 0 for off or not given. */
    int flags[FLAG_OPTIONS];
    PyObject *strings[STRING_OPTIONS]; /* base, charset, show, hide: str or None */
} OptionValues;

/* The order here fixes the numbering that flag_setters, string_setters and the format in
   parse_options rely on: "wrap" is entry 1 and sets flags[0], "hide" is entry 11 and sets
   strings[3]. A new option has to be put at the same place in all of them. The closing NULL is
   what PyArg_ParseTupleAndKeywords stops at. */
static char *option_names[] = {"width",        "wrap",    "ansi",   "utf8_rules", "link_numbers",
                               "link_targets", "listing", "dedupe", "base",       "charset",
                               "show",         "hide",    NULL};

/* A common signature lets make_options run through the setters in a loop instead of naming each
   one. */
typedef int (*flag_setter)(pagetxt_options *, int);
static const flag_setter flag_setters[FLAG_OPTIONS] = {
    pagetxt_options_set_wrap,         pagetxt_options_set_ansi,
    pagetxt_options_set_utf8_drawing, pagetxt_options_set_link_numbers,
    pagetxt_options_set_link_targets, pagetxt_options_set_list_links,
    pagetxt_options_set_unique_links,
};
typedef int (*string_setter)(pagetxt_options *, const char *);
static const string_setter string_setters[STRING_OPTIONS] = {
    pagetxt_options_set_base, pagetxt_options_set_charset, pagetxt_options_set_show,
    pagetxt_options_set_hide};

static PyObject *decode_text(const char *bytes, size_t size);

/* A message of the library's as a str. */
static PyObject *message_text(const char *message)
{
    /* Goes through decode_text because a message can quote what the user gave, a file name for
       instance, and need not be plain ASCII. */
    return decode_text(message, strlen(message));
}

/* The outcome of a setter: 0, or -1 with ValueError (its message) set; a
   warning is added to `warnings`. */
static int take_outcome(pagetxt_options *options, int outcome, PyObject *warnings)
{
    if (outcome == PAGETXT_DONE) return 0;
    if (outcome == PAGETXT_OUT_OF_MEMORY) {
        PyErr_NoMemory();
        return -1;
    }
    /* Made into a str at once, since the library's message is valid only until the next call on
       the same options object. */
    PyObject *text = message_text(pagetxt_options_message(options));
    if (text == NULL) return -1;
    int taken = -1;
    if (outcome == PAGETXT_WARNING) {
        /* PyList_Append returns 0 or -1 with the exception set, the same convention as this
           function's own result. For a refused option, `taken` stays -1. */
        taken = PyList_Append(warnings, text);
    } else {
        PyErr_SetObject(PyExc_ValueError, text);
    }
    Py_DECREF(text);
    return taken;
}

/* The options object `values` give, or NULL with the exception set. */
static pagetxt_options *make_options(const OptionValues *values, PyObject *warnings)
{
    /* Starts from the library's defaults and changes only what was given. The first option refused
       ends it, so when several are bad the error is about the first in the order flags, width,
       strings. */
    pagetxt_options *options = pagetxt_options_new();
    if (options == NULL) return (pagetxt_options *)PyErr_NoMemory();
    for (int i = 0; i < FLAG_OPTIONS; i++) {
        if (values->flags[i] && take_outcome(options, flag_setters[i](options, 1), warnings) != 0)
            goto failed;
    }
    if (values->width != NULL) {
        if (!PyLong_Check(values->width)) {
            PyErr_Format(PyExc_TypeError, "width must be an int, not %.100s",
                         Py_TYPE(values->width)->tp_name);
            goto failed;
        }
        /* As the command line reads -w, so that a message quotes it as there. */
        PyObject *text = PyObject_Str(values->width);
        if (text == NULL) goto failed;
        /* The characters belong to `text`, so it is released only after the setter has read them
           and take_outcome has copied the message. */
        const char *digits = PyUnicode_AsUTF8(text);
        int failed = digits == NULL ||
                     take_outcome(options, pagetxt_options_set_width_text(options, digits),
                                  warnings) != 0;
        Py_DECREF(text);
        if (failed) goto failed;
    }
    for (int i = 0; i < STRING_OPTIONS; i++) {
        PyObject *value = values->strings[i];
        if (value == NULL || value == Py_None) continue;
        if (!PyUnicode_Check(value)) {
            PyErr_Format(PyExc_TypeError, "%s must be a str or None, not %.100s",
                         option_names[FIRST_STRING + i], Py_TYPE(value)->tp_name);
            goto failed;
        }
        Py_ssize_t size;
        const char *text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == NULL) goto failed;
        /* The setters take NUL-terminated strings. Without this check, a str of three characters
           with a null in the middle (size 3, strlen 1) would be taken as its first character
           alone. */
        if (strlen(text) != (size_t)size) {
            PyErr_Format(PyExc_ValueError, "%s: embedded null character",
                         option_names[FIRST_STRING + i]);
            goto failed;
        }
        if (take_outcome(options, string_setters[i](options, text), warnings) != 0) goto failed;
    }
    return options;
failed:
    /* The exception is set by whoever jumped here; the half-filled options object is of no more
       use. */
    pagetxt_options_free(options);
    return NULL;
}

/* Builds a Renderer: reads the options once into variant 0, then derives the other three from
   copies. No library renderer is made yet; slot_take does that at the first call for each variant.
   Warnings are collected here but reported by the callers through warn_options. */
static PyObject *renderer_from_values(PyTypeObject *type, const OptionValues *values)
{
    PyObject *warnings = PyList_New(0);
    if (warnings == NULL) return NULL;
    /* tp_alloc zero-fills the object, so its pools start empty, and renderer_dealloc can tell what
       a half-built one has. */
    RendererObject *self = (RendererObject *)type->tp_alloc(type, 0);
    if (self == NULL) goto failed;
    self->options[0] = make_options(values, warnings);
    if (self->options[0] == NULL) goto failed;
    PyObject *charset = values->strings[CHARSET_STRING];
    self->charset_given = charset != NULL && charset != Py_None;
    for (int variant = 1; variant < VARIANTS; variant++) {
        pagetxt_options *options = pagetxt_options_copy(self->options[0]);
        if (options == NULL) {
            PyErr_NoMemory();
            goto failed;
        }
        self->options[variant] = options;
        /* A str is handed over as UTF-8, so its variants force that encoding and a charset
           declared in the page does not apply. The link variants send the references to keep_link
           and turn off the listing that would come with them, so the text has a listing only if
           `listing` asked for it. Variant 3 passes through both branches. */
        if (((variant & STR_VARIANT) &&
             take_outcome(options, pagetxt_options_set_charset(options, "utf-8"), warnings) != 0) ||
            ((variant & LINKS_VARIANT) &&
             (take_outcome(options, pagetxt_options_set_export_links(options, 1), warnings) != 0 ||
              take_outcome(options, pagetxt_options_set_export_listing(options, 0), warnings) !=
                  0))) {
            goto failed;
        }
    }
    self->warnings = PyList_AsTuple(warnings);
    if (self->warnings == NULL) goto failed;
    Py_DECREF(warnings);
    return (PyObject *)self;
failed:
    /* Dropping `self` runs renderer_dealloc, which frees the options already made. */
    Py_DECREF(warnings);
    Py_XDECREF(self);
    return NULL;
}

/* The Renderer's options, keywords only; -1 with the exception set. */
static int parse_options(PyObject *args, PyObject *kwargs, OptionValues *values)
{
    /* The parser leaves the variable of an argument that was not given untouched, so the zeros are
       what marks it as absent. */
    memset(values, 0, sizeof *values);
    int *f = values->flags;
    PyObject **s = values->strings;
    /* The bar makes all arguments optional and the dollar sign makes them keyword-only. Each p
       stores a truth value as an int, each O a borrowed reference unchecked; make_options checks
       the types. */
    return PyArg_ParseTupleAndKeywords(args, kwargs, "|$OpppppppOOOO:Renderer", option_names,
                                       &values->width, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                       &f[6], &s[0], &s[1], &s[2], &s[3])
               ? 0
               : -1;
}

/* The module functions' Renderer for `values`, kept by them and made once;
   NULL with the exception set. */
static PyObject *cached_renderer(const OptionValues *values)
{
    int bits = 0;
    /* One bit per flag in the order of the options: wrap and link_numbers together give 1 + 8 = 9. */
    for (int i = 0; i < FLAG_OPTIONS; i++) bits |= (values->flags[i] != 0) << i;
    PyObject *width = values->width != NULL ? values->width : Py_None;
    PyObject *s[STRING_OPTIONS];
    int plain = bits == 0 && width == Py_None;
    /* The test must come before the cache lookup. A width of 80.0 equals 80 and hashes alike, so
       as a key it would find the Renderer made for 80, and the TypeError that make_options raises
       for a float would depend on what was cached. */
    int exact = width == Py_None || PyLong_CheckExact(width);
    for (int i = 0; i < STRING_OPTIONS; i++) {
        /* A string not given and one given as None mean the same, so both become None and share a
           cache entry. */
        s[i] = values->strings[i] != NULL ? values->strings[i] : Py_None;
        plain = plain && s[i] == Py_None;
        exact = exact && (s[i] == Py_None || PyUnicode_CheckExact(s[i]));
    }
    if (plain) {
        /* If making it fails, the variable stays NULL, the exception goes to the caller, and a
           later call tries again. */
        if (default_renderer == NULL) {
            default_renderer = renderer_from_values(&renderer_type, values);
        }
        Py_XINCREF(default_renderer);
        return default_renderer;
    }
    /* Only exact ints and strs make a key: a subclass may compare as it likes. */
    if (!exact) return renderer_from_values(&renderer_type, values);
    PyObject *key = Py_BuildValue("(iOOOOO)", bits, width, s[0], s[1], s[2], s[3]);
    if (key == NULL) return NULL;
    /* The reference is borrowed from the dict, so the caller's own is added below. NULL may mean a
       missing key or an error, and only PyErr_Occurred tells which. */
    PyObject *found = PyDict_GetItemWithError(renderers, key);
    if (found != NULL) {
        Py_INCREF(found);
    } else if (!PyErr_Occurred()) {
        found = renderer_from_values(&renderer_type, values);
        if (found != NULL) {
            /* At 64 entries the whole cache goes, which bounds the memory without keeping track of
               use. A Renderer busy in another thread survives, since call_with_options holds a
               reference to it until its call is over. */
            if (PyDict_GET_SIZE(renderers) >= CACHED_RENDERERS) PyDict_Clear(renderers);
            if (PyDict_SetItem(renderers, key, found) != 0) Py_CLEAR(found);
        }
    }
    Py_DECREF(key);
    return found;
}

/* ---- Results -------------------------------------------------------------- */

/* UTF-8 into a str of the kind its widest character needs, in one pass:
   the length and the kind are known first (CPython's own decoder widens as
   it goes, copying what it has, and takes a character at a time). Each
   returns the characters written, or -1 at a byte that is not UTF-8. */
#define DEFINE_DECODE(name, unit, longest)                                                     \
    static Py_ssize_t name(const unsigned char *at, const unsigned char *end, unit *to)         \
    {                                                                                           \
        unit *start = to;                                                                       \
        while (at < end) {                                                                      \
            if (end - at >= 8) {                                                                \
                uint64_t word;                                                                  \
                memcpy(&word, at, 8);                                                           \
                if ((word & UINT64_C(0x8080808080808080)) == 0) {                               \
                    for (int k = 0; k < 8; k++) to[k] = at[k];                                  \
                    at += 8;                                                                    \
                    to += 8;                                                                    \
                    continue;                                                                   \
                }                                                                               \
            }                                                                                   \
            unsigned c = *at;                                                                   \
            if (c < 0x80) {                                                                     \
                *to++ = (unit)c;                                                                \
                at++;                                                                           \
            } else if (c >= 0xC2 && c <= 0xDF) {                                                \
                if (end - at < 2 || (at[1] & 0xC0) != 0x80) return -1;                          \
                *to++ = (unit)(((c & 0x1F) << 6) | (at[1] & 0x3Fu));                            \
                at += 2;                                                                        \
            } else if (longest >= 3 && c >= 0xE0 && c <= 0xEF) {                                \
                if (end - at < 3 || (at[1] & 0xC0) != 0x80 || (at[2] & 0xC0) != 0x80 ||         \
                    (c == 0xE0 && at[1] < 0xA0) || (c == 0xED && at[1] > 0x9F))                 \
                    return -1;                                                                  \
                *to++ = (unit)(((c & 0x0F) << 12) | ((at[1] & 0x3Fu) << 6) | (at[2] & 0x3Fu));  \
                at += 3;                                                                        \
            } else if (longest >= 4 && c >= 0xF0 && c <= 0xF4) {                                \
                if (end - at < 4 || (at[1] & 0xC0) != 0x80 || (at[2] & 0xC0) != 0x80 ||         \
                    (at[3] & 0xC0) != 0x80 || (c == 0xF0 && at[1] < 0x90) ||                    \
                    (c == 0xF4 && at[1] > 0x8F))                                                \
                    return -1;                                                                  \
                *to++ = (unit)(((c & 0x07u) << 18) | ((at[1] & 0x3Fu) << 12) |                  \
                               ((at[2] & 0x3Fu) << 6) | (at[3] & 0x3Fu));                       \
                at += 4;                                                                        \
            } else {                                                                            \
                return -1;                                                                      \
            }                                                                                   \
        }                                                                                       \
        return to - start;                                                                      \
    }
/* `longest` is the longest sequence, in bytes, that the unit type can hold. Runs of eight ASCII
   bytes are copied at a time; a sequence is put together from its payload bits, so C3 A9 gives (3
   << 6) | 0x29 = 0xE9. Overlong forms, surrogates, values above 10FFFF and sequences cut off at
   the end give -1. No bound on `to` is checked: decode_text makes room for one unit per
   non-continuation byte, and no more are written. */
DEFINE_DECODE(decode_ucs1, Py_UCS1, 2)
DEFINE_DECODE(decode_ucs2, Py_UCS2, 3)
DEFINE_DECODE(decode_ucs4, Py_UCS4, 4)

static PyObject *decode_text(const char *bytes, size_t size)
{
    /* Counts the characters and finds the largest byte, then makes a str of exactly that size and
       kind. For "aé€", the bytes 61 C3 A9 E2 82 AC give 3 characters and the largest byte E2, so
       the str holds 16-bit units. */
    const unsigned char *text = (const unsigned char *)bytes;
    size_t characters = 0;
    unsigned char widest = 0;
    for (size_t i = 0; i < size; i++) {
        characters += (text[i] & 0xC0) != 0x80;
        widest = text[i] > widest ? text[i] : widest;
    }
    if (widest < 0x80) {
        /* Size 0 ends here as well, with `bytes` possibly NULL, as for a document that gave no
           text; hence the test before memcpy. */
        PyObject *ascii = PyUnicode_New((Py_ssize_t)size, 127);
        if (ascii != NULL && size != 0) memcpy(PyUnicode_DATA(ascii), text, size);
        return ascii;
    }
    /* Every character has one byte that is not a continuation, and its
       first byte tells how wide it is: C2-C3 up to U+00FF, C4-EF up to
       U+FFFF, F0-F4 beyond. */
    Py_UCS4 widest_character = widest <= 0xC3 ? 0xFF : widest <= 0xEF ? 0xFFFF : 0x10FFFF;
    /* F5 to FF occur nowhere in UTF-8, so such input goes straight to the tolerant decoder below. */
    if (widest <= 0xF4) {
        /* CPython expects a str to be stored in the narrowest kind that holds its characters,
           since comparing relies on it. The largest byte gives exactly that kind for valid input,
           because the decoders refuse overlong forms. */
        PyObject *str = PyUnicode_New((Py_ssize_t)characters, widest_character);
        if (str == NULL) return NULL;
        void *to = PyUnicode_DATA(str);
        const unsigned char *end = text + size;
        Py_ssize_t written = widest_character == 0xFF     ? decode_ucs1(text, end, to)
                             : widest_character == 0xFFFF ? decode_ucs2(text, end, to)
                                                          : decode_ucs4(text, end, to);
        /* -1 or a count that does not agree means the input is malformed; the part-filled str is
           dropped before anyone can see it. */
        if (written == (Py_ssize_t)characters) return str;
        Py_DECREF(str);
    }
    /* Not UTF-8 throughout: an odd byte still comes back as it was written. */
    return PyUnicode_DecodeUTF8(bytes, (Py_ssize_t)size, "surrogateescape");
}

/* The references a call collected, as a list of Link. */
static PyObject *make_links(const Slot *slot)
{
    /* Walks the records keep_link packed. There are no bounds checks inside the loop: it relies on
       whole records, which finish_call ensures by stopping first when links_failed is set. */
    PyObject *list = PyList_New(0);
    if (list == NULL) return NULL;
    const char *at = slot->links.bytes;
    const char *end = at + slot->links.used;
    while (at < end) {
        int hidden = *at++ != 0;
        size_t kind_size = strlen(at);
        const char *kind = at;
        at += kind_size + 1;
        size_t url_size;
        /* Copied out with memcpy, as the number lies right behind a kind of varying length and
           need not be aligned for a size_t. */
        memcpy(&url_size, at, sizeof url_size);
        at += sizeof url_size;
        PyObject *link = PyStructSequence_New(&link_type);
        if (link == NULL) goto failed;
        PyObject *kind_text = decode_text(kind, kind_size);
        PyObject *url_text = decode_text(at, url_size);
        at += url_size;
        /* Each SET_ITEM hands its reference to `link`, even a NULL one. Filling all three before
           the check lets a single Py_DECREF of `link` release whatever was made. */
        PyStructSequence_SET_ITEM(link, 0, kind_text);
        PyStructSequence_SET_ITEM(link, 1, url_text);
        PyStructSequence_SET_ITEM(link, 2, PyBool_FromLong(hidden));
        if (kind_text == NULL || url_text == NULL || PyList_Append(list, link) != 0) {
            Py_DECREF(link);
            goto failed;
        }
        Py_DECREF(link);
    }
    return list;
failed:
    Py_DECREF(list);
    return NULL;
}

/* What a render call gives: the text, a Result with links, or RenderError
   carrying both. Called with the GIL, the slot still taken. */
static PyObject *finish_call(Slot *slot, int outcome, int with_links)
{
    /* links_failed counts even when the document was rendered whole; otherwise the caller would
       get a list with references missing and no sign of it. */
    if (outcome == PAGETXT_WRITE_ERROR || slot->links_failed) return PyErr_NoMemory();
    if (outcome == PAGETXT_BAD_CALL) {
        PyErr_SetString(PyExc_SystemError, "pagetxt: a renderer was called while in use");
        return NULL;
    }
    PyObject *text = decode_text(slot->text.bytes, slot->text.used);
    if (text == NULL) return NULL;
    /* The common case ends here, without a look at the links buffer. */
    if (outcome == PAGETXT_DONE && !with_links) return text;
    /* Reached without `with_links` too, when the document was cut short. The variant in use then
       exports no references, so the buffer is empty and RenderError.links is an empty list. */
    PyObject *links = make_links(slot);
    if (links == NULL) {
        Py_DECREF(text);
        return NULL;
    }
    if (outcome == PAGETXT_DONE) {
        PyObject *result = PyStructSequence_New(&result_type);
        if (result == NULL) {
            Py_DECREF(text);
            Py_DECREF(links);
            return NULL;
        }
        /* The result takes over the references to `text` and `links`, so they are not released on
           this path. */
        PyStructSequence_SET_ITEM(result, 0, text);
        PyStructSequence_SET_ITEM(result, 1, links);
        return result;
    }
    /* Cut short: the message, and what was rendered before it. */
    PyObject *message = message_text(pagetxt_renderer_message(slot->renderer));
    /* "N" hands over the reference to `message`. If that is NULL, the call fails and the exception
       already set goes to the caller. */
    PyObject *error = PyObject_CallFunction(render_error, "N", message);
    if (error != NULL) {
        PyObject *status = PyLong_FromLong(outcome);
        if (status == NULL || PyObject_SetAttrString(error, "text", text) != 0 ||
            PyObject_SetAttrString(error, "links", links) != 0 ||
            PyObject_SetAttrString(error, "status", status) != 0) {
            Py_CLEAR(error);
        }
        Py_XDECREF(status);
    }
    Py_DECREF(text);
    Py_DECREF(links);
    if (error == NULL) return NULL;
    /* Set by read_file alone, so it is there only after a failed read from a file object. A failed
       read from a path has just the message. */
    if (slot->read_error != NULL) {
        /* The file's own exception, as the cause. */
        Py_INCREF(slot->read_error);
        /* Setting the cause takes over a reference, and so does setting the context; hence one
           Py_INCREF for each, with the slot's own left for slot_give_back. */
        PyException_SetCause(error, slot->read_error);
        Py_INCREF(slot->read_error);
        PyException_SetContext(error, slot->read_error);
    }
    PyErr_SetObject(render_error, error);
    Py_DECREF(error);
    return NULL;
}

/* ---- Rendering -------------------------------------------------------------- */

static int warn_options(RendererObject *self)
{
    /* Returns -1 when a warning filter turns a warning into an exception; the callers then give up
       before anything is rendered. The message is passed as an argument to "%U" rather than as the
       format, so a percent sign in a selector stays as it is. */
    Py_ssize_t count = PyTuple_GET_SIZE(self->warnings);
    for (Py_ssize_t i = 0; i < count; i++) {
        if (PyErr_WarnFormat(selector_warning, 1, "%U", PyTuple_GET_ITEM(self->warnings, i)) != 0)
            return -1;
    }
    return 0;
}

/* One document from memory: `html` is bytes-like, or a str. */
static PyObject *render_html(RendererObject *self, PyObject *html, int with_links)
{
    /* Gets hold of the document's bytes in one of three ways, then takes a slot, renders without
       the GIL, builds the result and gives the slot back. Whatever owns the bytes (the buffer
       view, `encoded` or the str itself) is held until the render is over. */
    Py_buffer view;
    const char *data;
    Py_ssize_t size;
    PyObject *encoded = NULL;
    int variant = with_links ? LINKS_VARIANT : 0;
    int have_view = 0;
    if (PyUnicode_Check(html)) {
        /* The str variants replace the charset with "utf-8", so one the caller gave would be
           ignored without a word; it is refused instead. */
        if (self->charset_given) {
            PyErr_SetString(PyExc_ValueError,
                            "charset is for bytes: a str is text already, taken as UTF-8");
            return NULL;
        }
        variant |= STR_VARIANT;
        if (PyUnicode_IS_ASCII(html)) {
            /* Its own bytes: no copy. */
            data = PyUnicode_AsUTF8AndSize(html, &size);
        } else {
            /* Not the str's cached form, which would stay with it; lone
               surrogates go in as the bytes they stand for (or would). */
            encoded = PyUnicode_AsEncodedString(html, "utf-8", "surrogateescape");
            /* The first attempt turns U+DC80 to U+DCFF into single bytes: U+DC80 becomes 80. Other
               lone surrogates make it fail, and the second attempt writes those as three bytes
               each: U+D800 becomes ED A0 80. */
            if (encoded == NULL && PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                PyErr_Clear();
                encoded = PyUnicode_AsEncodedString(html, "utf-8", "surrogatepass");
            }
            if (encoded == NULL) return NULL;
            data = PyBytes_AS_STRING(encoded);
            size = PyBytes_GET_SIZE(encoded);
        }
        if (data == NULL) return NULL;
    } else {
        /* The export also keeps a bytearray from being resized while the render reads it without
           the GIL, so it is released only after the slot is given back. */
        if (PyObject_GetBuffer(html, &view, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "html must be bytes or str, not %.100s",
                         Py_TYPE(html)->tp_name);
            return NULL;
        }
        have_view = 1;
        data = view.buf;
        size = view.len;
    }
    PyObject *result = NULL;
    Slot *slot = slot_take(self, variant);
    if (slot != NULL) {
        int outcome;
        /* No Python object may be touched until the GIL is back. The callbacks keep to this by
           writing into the slot's plain buffers. */
        Py_BEGIN_ALLOW_THREADS
        outcome = pagetxt_render_memory(slot->renderer, data, (size_t)size);
        Py_END_ALLOW_THREADS
        result = finish_call(slot, outcome, with_links);
        slot_give_back(self, variant, slot);
    }
    if (have_view) PyBuffer_Release(&view);
    Py_XDECREF(encoded);
    return result;
}

/* One document from a path (str, bytes or os.PathLike) or a binary file object. */
static PyObject *render_source(RendererObject *self, PyObject *source, int with_links)
{
    /* Paths and file objects differ in how the bytes arrive: the library reads a descriptor by
       itself, with the GIL let go for the whole render, while a file object is read through
       read_file, which takes the GIL for each block. */
    int variant = with_links ? LINKS_VARIANT : 0;
    PyObject *path = NULL;
    int is_path = PyUnicode_Check(source) || PyBytes_Check(source) ||
                  PyObject_HasAttrString(source, "__fspath__");
    if (is_path) {
        /* Gives a new bytes object in the file system's encoding, released at the end, and refuses
           a path with an embedded null. */
        if (!PyUnicode_FSConverter(source, &path)) return NULL;
    } else if (!PyObject_HasAttrString(source, "readinto")) {
        PyErr_Format(PyExc_TypeError,
                     "source must be a path or a binary file object (with readinto), not %.100s",
                     Py_TYPE(source)->tp_name);
        return NULL;
    }
    /* Opened here rather than by pagetxt_render_file, so that a file that
       cannot be opened is an OSError with its errno, as open() raises. */
    int fd = -1;
    /* Opening may wait, on a named pipe or a network file system for instance, so other threads
       run meanwhile. O_CLOEXEC keeps the descriptor out of programs that other threads may start
       while the document is read. */
    if (is_path) {
        const char *name = PyBytes_AS_STRING(path);
        Py_BEGIN_ALLOW_THREADS
        fd = open(name, O_RDONLY | O_CLOEXEC);
        Py_END_ALLOW_THREADS
        if (fd < 0) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source);
            Py_DECREF(path);
            return NULL;
        }
    }
    PyObject *result = NULL;
    Slot *slot = slot_take(self, variant);
    if (slot != NULL) {
        int outcome;
        if (is_path) {
            /* Its messages name the path as the command line's name an operand. */
            const char *name = PyBytes_AS_STRING(path);
            /* The name belongs to this call alone and is taken off after the render, since the
               slot returns to a pool whose next user may read a file object with no name to give. */
            if (pagetxt_renderer_set_name(slot->renderer, name) != PAGETXT_DONE) {
                outcome = PAGETXT_WRITE_ERROR; /* no room: MemoryError, as for the text */
            } else {
                Py_BEGIN_ALLOW_THREADS
                outcome = pagetxt_render_fd(slot->renderer, fd);
                Py_END_ALLOW_THREADS
                pagetxt_renderer_set_name(slot->renderer, NULL);
            }
        } else {
            /* Borrowed: the caller's argument keeps the object alive during the call, and
               slot_give_back sets the field to NULL. */
            slot->file = source;
            /* Not the Py_BEGIN_ALLOW_THREADS pair, which keeps the thread state in a local
               variable: read_file has to reach it through the slot to take the GIL in the middle
               of the render. */
            slot->thread = PyEval_SaveThread();
            outcome = pagetxt_render_read(slot->renderer, read_file, slot);
            PyEval_RestoreThread(slot->thread);
        }
        result = finish_call(slot, outcome, with_links);
        slot_give_back(self, variant, slot);
    }
    /* Reached also when no slot could be had, so the descriptor is closed on each path after a
       successful open. */
    if (fd >= 0) close(fd);
    Py_XDECREF(path);
    return result;
}

/* ---- pagetxt.Renderer --------------------------------------------------- */

#define OPTIONS_SIGNATURE                                                                      \
    "width=77, wrap=False, ansi=False, utf8_rules=False, link_numbers=False, "                 \
    "link_targets=False, listing=False, dedupe=False, base=None, charset=None, show=None, "    \
    "hide=None"

/* Shared by the docstrings of the Renderer type and of the four module functions. The names and
   defaults have to agree with option_names and with OPTIONS_SIGNATURE, which help() shows. */
#define OPTIONS_DOC                                                                            \
    "Options, as the command line's:\n"                                                        \
    "  width         terminal width in columns, 1 to 2147483647 (-w): rules and wrapping\n"    \
    "  wrap          wrap words at the width (-r)\n"                                           \
    "  ansi          ANSI styles: bold headings, underlined links, ... (-a)\n"                 \
    "  utf8_rules    UTF-8 rules and bullets (-8)\n"                                           \
    "  link_numbers  mark each link with its number: text[3] (-i)\n"                          \
    "  link_targets  mark each link with its target: text[https://h/x] (-I)\n"                \
    "  listing       list the references after the text (-l)\n"                               \
    "  dedupe        a target seen before reuses its reference and number (-d)\n"             \
    "  base          an absolute URI relative targets resolve against, over any\n"             \
    "                base element (-b)\n"                                                       \
    "  charset       the encoding of bytes, by any of its labels, unless a byte order\n"       \
    "                mark says otherwise (-c); not for a str\n"                                \
    "  show          selectors: show only the matching parts (-s)\n"                          \
    "  hide          selectors: hide the matching parts; their links become hidden\n"          \
    "                references (-u)\n"                                                         \
    "A bad option raises ValueError with the command line's message, e.g.\n"                   \
    "\"pagetxt: -w: not a width greater than 0: 0\"; a selector the command line warns\n"      \
    "about gives a SelectorWarning.\n"

#define HTML_DOC                                                                               \
    "html is bytes (or any bytes-like object), decoded as the command line decodes a\n"        \
    "file: a byte order mark, else charset, else the page's own declaration, else\n"           \
    "UTF-8 (windows-1252 where that fails); or a str, taken as UTF-8 (its declaration\n"       \
    "is not read, and charset may not be given).\n"

#define ERRORS_DOC                                                                             \
    "A document cut short (too deeply nested, a read error, out of memory) raises\n"           \
    "RenderError, whose .text and .links hold what was rendered before; its message is\n"      \
    "the command line's, e.g. \"pagetxt: max node depth reached: 4096\".\n"                     \
    "The GIL is let go while rendering: renders in threads run in parallel.\n"

/* Options are checked and their warnings given when the object is made, so the methods do neither.
   If a filter turns a warning into an exception, the finished object is dropped and the
   constructor raises. */
static PyObject *renderer_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    OptionValues values;
    if (parse_options(args, kwargs, &values) != 0) return NULL;
    RendererObject *self = (RendererObject *)renderer_from_values(type, &values);
    if (self != NULL && warn_options(self) != 0) Py_CLEAR(self);
    return (PyObject *)self;
}

/* Runs when the last reference goes. A call in progress holds one, so by then its slot is back and
   the idle lists hold all there are. It also serves objects that renderer_from_values gave up
   half-built. */
static void renderer_dealloc(RendererObject *self)
{
    for (int variant = 0; variant < VARIANTS; variant++) {
        while (self->idle[variant] != NULL) {
            Slot *slot = self->idle[variant];
            self->idle[variant] = slot->next;
            slot_free(slot);
        }
        pagetxt_options_free(self->options[variant]);
    }
    Py_XDECREF(self->warnings);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

static PyObject *renderer_render(RendererObject *self, PyObject *html)
{
    return render_html(self, html, 0);
}

static PyObject *renderer_render_links(RendererObject *self, PyObject *html)
{
    return render_html(self, html, 1);
}

static PyObject *renderer_render_file(RendererObject *self, PyObject *source)
{
    return render_source(self, source, 0);
}

static PyObject *renderer_render_file_links(RendererObject *self, PyObject *source)
{
    return render_source(self, source, 1);
}

/* The part of each docstring before the "--" line is what Python reads as the method's signature;
   the format must be kept for inspect and help() to show it. */
static PyMethodDef renderer_methods[] = {
    {"render", (PyCFunction)renderer_render, METH_O,
     "render($self, html, /)\n--\n\nThe text of one document, as pagetxt.render gives it with "
     "this renderer's options."},
    {"render_links", (PyCFunction)renderer_render_links, METH_O,
     "render_links($self, html, /)\n--\n\nThe text and the link references of one document, as "
     "pagetxt.render_links gives them with this renderer's options."},
    {"render_file", (PyCFunction)renderer_render_file, METH_O,
     "render_file($self, source, /)\n--\n\nThe text of a file, as pagetxt.render_file gives it "
     "with this renderer's options."},
    {"render_file_links", (PyCFunction)renderer_render_file_links, METH_O,
     "render_file_links($self, source, /)\n--\n\nThe text and the link references of a file, as "
     "pagetxt.render_file_links gives them with this renderer's options."},
    {NULL, NULL, 0, NULL}};

static PyTypeObject renderer_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "pagetxt.Renderer",
    .tp_basicsize = sizeof(RendererObject),
    .tp_dealloc = (destructor)renderer_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Renderer(*, " OPTIONS_SIGNATURE ")\n--\n\n"
              "A renderer with options set once, for many documents; its methods are the\n"
              "module's functions without the options. The options are read, and a bad\n"
              "one refused, as the Renderer is made. It may be used from any number of\n"
              "threads at once (each call renders with a renderer of its own, kept for\n"
              "the next call).\n\n" OPTIONS_DOC,
    .tp_methods = renderer_methods,
    .tp_new = renderer_new,
};

/* ---- The module's functions ------------------------------------------------- */

typedef PyObject *(*render_call)(RendererObject *, PyObject *, int);

/* The options' names as keys: a call's keyword names are mostly these very
   objects, interned. */
static PyObject *option_keys[OPTION_COUNT];

/* The number of an option by its position in option_names, or -1. The first loop compares only
   pointers, which is enough for interned names; the second compares the characters, for names
   built at run time, as with a dict of options unpacked into the call. */
static int option_index(PyObject *name)
{
    for (int i = 0; i < OPTION_COUNT; i++) {
        if (name == option_keys[i]) return i;
    }
    for (int i = 0; i < OPTION_COUNT; i++) {
        if (PyUnicode_Check(name) && PyUnicode_Compare(name, option_keys[i]) == 0) return i;
    }
    return -1;
}

/* A module function's arguments, the document and the options by keyword,
   read without the general parser, whose cost a small page would feel; -1
   with TypeError set. */
static int parse_call(const char *function, PyObject *const *args, Py_ssize_t count,
                      PyObject *names, PyObject **document, OptionValues *values)
{
    memset(values, 0, sizeof *values);
    /* `count` covers the positional arguments alone; keywords are not in it. Checking it first
       also makes args[0] and the offset used below valid. */
    if (count != 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly one positional argument (%zd given)",
                     function, count);
        return -1;
    }
    *document = args[0];
    Py_ssize_t keywords = names != NULL ? PyTuple_GET_SIZE(names) : 0;
    for (Py_ssize_t k = 0; k < keywords; k++) {
        PyObject *name = PyTuple_GET_ITEM(names, k);
        /* In this calling convention the keywords' values follow the positional arguments in the
           same array, in the order of `names`; with one positional argument, the first is args[1]. */
        PyObject *value = args[1 + k];
        int option = option_index(name);
        if (option < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function,
                         name);
            return -1;
        }
        if (option == 0) {
            /* Stored unchecked, like the strings; make_options raises the TypeError for a wrong
               type. */
            values->width = value;
        } else if (option < FIRST_STRING) {
            /* Any object may be given as a flag, and its truth value may itself raise, which comes
               back as -1. */
            int on = PyObject_IsTrue(value);
            if (on < 0) return -1;
            values->flags[option - 1] = on;
        } else {
            /* For example "charset" is option 9, so strings[9 - 8], the entry CHARSET_STRING
               names. */
            values->strings[option - FIRST_STRING] = value;
        }
    }
    return 0;
}

static PyObject *call_with_options(const char *function, PyObject *const *args, Py_ssize_t count,
                                   PyObject *names, render_call call, int with_links)
{
    OptionValues values;
    PyObject *document;
    if (parse_call(function, args, count, names, &document, &values) != 0) return NULL;
    /* A reference of this call's own, held until after the render: another thread may clear the
       cache as soon as the GIL is let go, and the Renderer must outlive that. */
    PyObject *renderer = cached_renderer(&values);
    if (renderer == NULL) return NULL;
    PyObject *result = NULL;
    /* Done at each call, since the Renderer may come from the cache; whether a repeated warning is
       shown is up to Python's filters. */
    if (warn_options((RendererObject *)renderer) == 0) {
        result = call((RendererObject *)renderer, document, with_links);
    }
    Py_DECREF(renderer);
    return result;
}

static PyObject *module_render(PyObject *module, PyObject *const *args, Py_ssize_t count,
                               PyObject *names)
{
    (void)module;
    return call_with_options("render", args, count, names, render_html, 0);
}

static PyObject *module_render_links(PyObject *module, PyObject *const *args, Py_ssize_t count,
                                     PyObject *names)
{
    (void)module;
    return call_with_options("render_links", args, count, names, render_html, 1);
}

static PyObject *module_render_file(PyObject *module, PyObject *const *args, Py_ssize_t count,
                                    PyObject *names)
{
    (void)module;
    return call_with_options("render_file", args, count, names, render_source, 0);
}

static PyObject *module_render_file_links(PyObject *module, PyObject *const *args, Py_ssize_t count,
                                          PyObject *names)
{
    (void)module;
    return call_with_options("render_file_links", args, count, names, render_source, 1);
}

/* These functions take more parameters than a PyCFunction, so each is cast by way of void
   (*)(void), and METH_FASTCALL | METH_KEYWORDS tells Python how to call it. The flags and the
   parameter lists must agree, as the casts hide a mismatch from the compiler. */
static PyMethodDef module_methods[] = {
    {"render", (PyCFunction)(void (*)(void))module_render, METH_FASTCALL | METH_KEYWORDS,
     "render($module, html, /, *, " OPTIONS_SIGNATURE ")\n--\n\n"
     "The text of one HTML document, as the pagetxt command writes it to standard\n"
     "output with the same options: render(page, wrap=True, width=80) is\n"
     "pagetxt -r -w 80 < page.\n\n" HTML_DOC "\n" OPTIONS_DOC "\n" ERRORS_DOC},
    {"render_links", (PyCFunction)(void (*)(void))module_render_links,
     METH_FASTCALL | METH_KEYWORDS,
     "render_links($module, html, /, *, " OPTIONS_SIGNATURE ")\n--\n\n"
     "The text of one HTML document and its link references as data: a Result\n"
     "(text, links). The text is render()'s with the same options (with a listing\n"
     "only if listing=True); links is a list of Link (kind, url), as pagetxt -x\n"
     "writes them to descriptor 3: the visible references in the order of their\n"
     "numbers (links[n - 1] is reference n), then the hidden ones (link.hidden).\n"
     "kind is \"link\" for an a element, else the tag's name (\"img\", ...); url is\n"
     "resolved against the base, its control bytes written as %XX.\n\n" HTML_DOC "\n" OPTIONS_DOC
     "\n" ERRORS_DOC},
    {"render_file", (PyCFunction)(void (*)(void))module_render_file, METH_FASTCALL | METH_KEYWORDS,
     "render_file($module, source, /, *, " OPTIONS_SIGNATURE ")\n--\n\n"
     "The text of one HTML document read from a file: source is a path (str, bytes or\n"
     "os.PathLike), read as the command line reads a file operand, or a binary file\n"
     "object (anything with readinto), read in blocks of 64 KiB. The document is\n"
     "rendered as it is read; its bytes are decoded as render() decodes bytes. A path\n"
     "that cannot be opened raises OSError; a read error raises RenderError (with the\n"
     "file object's own exception as its __cause__), the message naming the path as\n"
     "the command line names it.\n\n" OPTIONS_DOC "\n" ERRORS_DOC},
    {"render_file_links", (PyCFunction)(void (*)(void))module_render_file_links,
     METH_FASTCALL | METH_KEYWORDS,
     "render_file_links($module, source, /, *, " OPTIONS_SIGNATURE ")\n--\n\n"
     "The text and the link references of a file, a Result as render_links() gives\n"
     "it; source as render_file() takes it.\n\n" OPTIONS_DOC "\n" ERRORS_DOC},
    {NULL, NULL, 0, NULL}};

/* make_links fills the fields by index (0 kind, 1 url, 2 hidden), so their order here must not
   change without it. */
static PyStructSequence_Field link_fields[] = {
    {"kind", "\"link\" for an a element, else the tag's name: \"img\", \"frame\", ..."},
    {"url", "the target, resolved against the base"},
    {"hidden", "whether its element was hidden (hidden, aria-hidden, a hidden parent or the "
               "hide selectors): a hidden reference has no number"},
    {NULL, NULL}};

/* The closing 2 is the length as a tuple: `kind, url = link` works, while `hidden`, the third
   field, is reached by its name only. */
static PyStructSequence_Desc link_desc = {
    "pagetxt.Link",
    "A link reference: a (kind, url) pair, with .hidden telling a hidden reference apart.",
    link_fields, 2};

/* finish_call fills these by index: the text at 0, the links at 1. */
static PyStructSequence_Field result_fields[] = {
    {"text", "the document's text, as render() gives it"},
    {"links", "the link references, a list of Link, as pagetxt -x gives them"},
    {NULL, NULL}};

static PyStructSequence_Desc result_desc = {
    "pagetxt.Result", "A document's text and link references: (text, links).", result_fields, 2};

/* The size of -1 says that the module keeps its state in C globals, here the types, the cache and
   the option keys, so it does not support several copies in separate interpreters. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "pagetxt._pagetxt",
    "The pagetxt renderer: HTML documents as terminal text, in process.",
    -1,
    module_methods,
    NULL,
    NULL,
    NULL,
    NULL};

static int add_status(PyObject *module, const char *name, int value)
{
    return PyModule_AddIntConstant(module, name, value);
}

PyMODINIT_FUNC PyInit__pagetxt(void);
/* Readies the types first, then makes the exceptions, the cache and the option keys, and only then
   publishes names in the module, so a module that imports has all that the functions rely on. */
PyMODINIT_FUNC PyInit__pagetxt(void)
{
    PyObject *module = PyModule_Create(&module_def);
    if (module == NULL) return NULL;
    if (PyStructSequence_InitType2(&link_type, &link_desc) != 0 ||
        PyStructSequence_InitType2(&result_type, &result_desc) != 0 ||
        PyType_Ready(&renderer_type) != 0)
        goto failed;
    render_error = PyErr_NewExceptionWithDoc(
        "pagetxt.RenderError",
        "A document was cut short: too deeply nested, a read error, or out of memory.\n\n"
        "str(error) is the command line's message; .text and .links hold what was\n"
        "rendered before; .status is one of DEPTH_LIMIT, READ_ERROR, OUT_OF_MEMORY,\n"
        "INTERNAL_ERROR.",
        NULL, NULL);
    selector_warning = PyErr_NewExceptionWithDoc(
        "pagetxt.SelectorWarning",
        "A selector with syntax the selectors lack, which matches next to nothing; the\n"
        "message is the command line's warning.",
        PyExc_UserWarning, NULL);
    renderers = PyDict_New();
    for (int i = 0; i < OPTION_COUNT; i++) {
        /* Interned, so that they are the same objects as the keyword names in calling code, which
           Python interns too; option_index's quick pointer comparison depends on it. */
        option_keys[i] = PyUnicode_InternFromString(option_names[i]);
        if (option_keys[i] == NULL) goto failed;
    }
    if (render_error == NULL || selector_warning == NULL || renderers == NULL) goto failed;
    /* PyModule_AddObject takes over a reference when it succeeds. These extra ones stay with the C
       globals, so deleting a name from the module cannot free a type or exception the code still
       uses. */
    Py_INCREF(render_error);
    Py_INCREF(selector_warning);
    Py_INCREF(&link_type);
    Py_INCREF(&result_type);
    Py_INCREF(&renderer_type);
    if (PyModule_AddObject(module, "RenderError", render_error) != 0 ||
        PyModule_AddObject(module, "SelectorWarning", selector_warning) != 0 ||
        PyModule_AddObject(module, "Link", (PyObject *)&link_type) != 0 ||
        PyModule_AddObject(module, "Result", (PyObject *)&result_type) != 0 ||
        PyModule_AddObject(module, "Renderer", (PyObject *)&renderer_type) != 0 ||
        PyModule_AddStringConstant(module, "__version__", pagetxt_version()) != 0 ||
        add_status(module, "DEPTH_LIMIT", PAGETXT_DEPTH_LIMIT) != 0 ||
        add_status(module, "READ_ERROR", PAGETXT_READ_ERROR) != 0 ||
        add_status(module, "OUT_OF_MEMORY", PAGETXT_OUT_OF_MEMORY) != 0 ||
        add_status(module, "INTERNAL_ERROR", PAGETXT_INTERNAL_ERROR) != 0)
        goto failed;
    return module;
failed:
    Py_DECREF(module);
    return NULL;
}

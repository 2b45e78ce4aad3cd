/* Reads pixels for the test and benchmark scripts, which poll the screen: one start of this program
 * answers all that a poll asks of one look at a window, in a few milliseconds (ImageMagick's import
 * and convert take several times that, and most of a second each in the emulated machine of the
 * guest tests).
 *
 * Usage: screen_reader SOURCE OPERATION...
 *
 * SOURCE is an X window id (decimal, or hexadecimal with 0x) on the display named by $DISPLAY,
 * "root" for that display's root window (the whole screen as it shows), or a file this program saved
 * (a binary PPM, P6 with 8 bits a sample). A window's pixels are read once, in coordinates relative
 * to the window (as `import -window` takes them), and the operations answer from that one read, in
 * order, a line each but `save`:
 *
 *     size                 the source's width and height: "W H"
 *     colour X Y           the colour of the pixel at (X, Y), as rrggbb in hexadecimal
 *     common RECT          the most common colour of the rectangle, as rrggbb (of colours seen as
 *                          often, the one first seen row by row)
 *     bright RECT PERCENT  how many pixels of the rectangle have a grey level above PERCENT of white,
 *                          as ImageMagick's `-colorspace Gray -threshold PERCENT%` finds them
 *     save RECT FILE       writes the rectangle's pixels to FILE as a binary PPM (P6, 8 bits)
 *
 * RECT is WxH+X+Y, or "window" for the whole source.
 *
 * Exit status: 0 once every operation is done; 2 for bad arguments, a point or a rectangle outside
 * the source among them; 1 when the source cannot be read (no
 * display, no such window, or one gone or unmapped meanwhile, which a poll may well meet; no such
 * file, or not one of ours) or a file cannot be written. On a failure nothing is printed on stdout,
 * and stderr says why. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum
{
    kMaxOperations = 64
};

enum OperationKind
{
    kSize,
    kColour,
    kCommon,
    kBright,
    kSave,
    kOperationKinds
};

/* By OperationKind. */
static const struct
{
    const char* name;
    int arguments;
    const char* form;
} operationForms[kOperationKinds] = {
    { "size", 0, "size" },
    { "colour", 2, "colour X Y" },
    { "common", 1, "common RECT" },
    { "bright", 2, "bright RECT PERCENT" },
    { "save", 2, "save RECT FILE" },
};

struct Rectangle
{
    int whole; /* the whole window; x, y, width and height are set once its size is known */
    long x, y, width, height;
};

struct Operation
{
    enum OperationKind kind;
    struct Rectangle area; /* for colour: the point, one pixel wide */
    long percent;
    const char* file;
};

/* A window's pixels as Xlib read them, or a file's as 8-bit RGB samples (image is then NULL). */
struct Pixels
{
    XImage* image;
    int redShift, greenShift, blueShift;
    unsigned long redMax, greenMax, blueMax;
    Display* display;
    unsigned char* samples;
    long width, height;
};

static const char* programName = "screen_reader";
static int xErrorCode = 0;

/* Xlib's default handler ends the program on any error: a window gone between two polls is an
 * ordinary failure here, noted and reported by the caller. */
static int onXError (Display* display, XErrorEvent* event)
{
    (void) display;
    xErrorCode = event->error_code;
    return 0;
}

static void describeXError (Display* display, char* text, int size)
{
    if (xErrorCode == 0)
        snprintf (text, (size_t) size, "no X error given");
    else
        XGetErrorText (display, xErrorCode, text, size);
}

static int parseNumber (const char* text, long* number)
{
    char* end;

    if (*text < '0' || *text > '9')
        return 0;

    errno = 0;
    *number = strtol (text, &end, 10);
    return errno == 0 && *end == '\0' && *number <= 1000000;
}

/* WxH+X+Y, every part a plain number, or "window". */
static int parseRectangle (const char* text, struct Rectangle* area)
{
    char parts[4][16];
    const char separators[3] = { 'x', '+', '+' };
    const char* at = text;

    memset (area, 0, sizeof (*area));

    if (strcmp (text, "window") == 0)
    {
        area->whole = 1;
        return 1;
    }

    for (int i = 0; i < 4; ++i)
    {
        const char* end = i < 3 ? strchr (at, separators[i]) : at + strlen (at);

        if (end == NULL || end == at || (size_t) (end - at) >= sizeof (parts[i]))
            return 0;

        memcpy (parts[i], at, (size_t) (end - at));
        parts[i][end - at] = '\0';
        at = i < 3 ? end + 1 : end;
    }

    return parseNumber (parts[0], &area->width) && parseNumber (parts[1], &area->height)
           && parseNumber (parts[2], &area->x) && parseNumber (parts[3], &area->y)
           && area->width > 0 && area->height > 0;
}

/* Parses the operations after the window id; 0 on bad arguments, with a message. */
static int parseOperations (int argc, char** argv, struct Operation* operations, int* count)
{
    int at = 2;

    *count = 0;

    while (at < argc)
    {
        struct Operation* operation = &operations[*count];
        const char* name = argv[at];
        int kind, arguments;

        if (*count == kMaxOperations)
        {
            fprintf (stderr, "%s: more than %d operations\n", programName, kMaxOperations);
            return 0;
        }

        memset (operation, 0, sizeof (*operation));

        kind = 0;

        while (kind < kOperationKinds && strcmp (name, operationForms[kind].name) != 0)
            ++kind;

        if (kind == kOperationKinds)
        {
            fprintf (stderr, "%s: no operation \"%s\"\n", programName, name);
            return 0;
        }

        operation->kind = (enum OperationKind) kind;
        arguments = operationForms[kind].arguments;

        if (at + arguments >= argc)
        {
            fprintf (stderr, "%s: %s is written %s\n", programName, name, operationForms[kind].form);
            return 0;
        }

        switch (operation->kind)
        {
            case kSize:
            case kOperationKinds:
                break;

            case kColour:
                operation->area.width = 1;
                operation->area.height = 1;

                if (! parseNumber (argv[at + 1], &operation->area.x) || ! parseNumber (argv[at + 2], &operation->area.y))
                {
                    fprintf (stderr, "%s: bad point %s %s\n", programName, argv[at + 1], argv[at + 2]);
                    return 0;
                }
                break;

            case kCommon:
            case kBright:
            case kSave:
                if (! parseRectangle (argv[at + 1], &operation->area))
                {
                    fprintf (stderr, "%s: bad rectangle \"%s\" (WxH+X+Y or window)\n", programName, argv[at + 1]);
                    return 0;
                }

                if (operation->kind == kBright
                    && (! parseNumber (argv[at + 2], &operation->percent) || operation->percent > 100))
                {
                    fprintf (stderr, "%s: bad percentage \"%s\"\n", programName, argv[at + 2]);
                    return 0;
                }

                if (operation->kind == kSave)
                    operation->file = argv[at + 2];
                break;
        }

        at += 1 + arguments;
        ++*count;
    }

    if (*count == 0)
    {
        fprintf (stderr, "%s: no operation given\n", programName);
        return 0;
    }

    return 1;
}

/* Fits "window" rectangles to the window, and checks that the others lie within it. */
static int fitOperations (struct Operation* operations, int count, long width, long height)
{
    for (int i = 0; i < count; ++i)
    {
        struct Rectangle* area = &operations[i].area;

        if (operations[i].kind == kSize)
            continue;

        if (area->whole)
        {
            area->width = width;
            area->height = height;
        }

        if (area->x + area->width > width || area->y + area->height > height)
        {
            fprintf (stderr, "%s: %ldx%ld+%ld+%ld is not within the source of %ldx%ld\n", programName, area->width, area->height, area->x, area->y, width, height);
            return 0;
        }
    }

    return 1;
}

static int shiftOf (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

static void setChannels (struct Pixels* pixels, const Visual* visual)
{
    pixels->redShift = shiftOf (visual->red_mask);
    pixels->greenShift = shiftOf (visual->green_mask);
    pixels->blueShift = shiftOf (visual->blue_mask);
    pixels->redMax = visual->red_mask >> pixels->redShift;
    pixels->greenMax = visual->green_mask >> pixels->greenShift;
    pixels->blueMax = visual->blue_mask >> pixels->blueShift;
}

static unsigned int channel (unsigned long pixel, int shift, unsigned long max)
{
    return (unsigned int) ((((pixel >> shift) & max) * 255 + max / 2) / max);
}

/* The colour at (x, y) as 0xrrggbb. */
static unsigned long colourAt (const struct Pixels* pixels, long x, long y)
{
    if (pixels->image == NULL)
    {
        const unsigned char* rgb = pixels->samples + 3 * (y * pixels->width + x);
        return (unsigned long) rgb[0] << 16 | (unsigned long) rgb[1] << 8 | rgb[2];
    }

    const unsigned long pixel = XGetPixel (pixels->image, (int) x, (int) y);

    return (unsigned long) channel (pixel, pixels->redShift, pixels->redMax) << 16
           | (unsigned long) channel (pixel, pixels->greenShift, pixels->greenMax) << 8
           | channel (pixel, pixels->blueShift, pixels->blueMax);
}

/* As ImageMagick 6 (16 bits a sample) does it, which agrees with it on every colour: grey is the
 * Rec. 709 luma of the sRGB samples, rounded to a 16-bit sample, and -threshold makes white what is
 * above PERCENT of 65536 (not of 65535, the white sample). */
static int isBright (unsigned long colour, long percent)
{
    const double red = (double) ((colour >> 16) & 0xff) * 257.0;
    const double green = (double) ((colour >> 8) & 0xff) * 257.0;
    const double blue = (double) (colour & 0xff) * 257.0;
    const long grey = (long) (0.212656 * red + 0.715158 * green + 0.072186 * blue + 0.5);

    return grey * 100 > percent * 65536;
}

static long countBright (const struct Pixels* pixels, const struct Rectangle* area, long percent)
{
    long count = 0;

    for (long y = area->y; y < area->y + area->height; ++y)
        for (long x = area->x; x < area->x + area->width; ++x)
            count += isBright (colourAt (pixels, x, y), percent);

    return count;
}

struct Seen
{
    unsigned long colour;
    long order; /* where the pixel comes, row by row */
};

static int compareSeen (const void* left, const void* right)
{
    const struct Seen* a = left;
    const struct Seen* b = right;

    if (a->colour != b->colour)
        return a->colour < b->colour ? -1 : 1;

    return a->order < b->order ? -1 : (a->order > b->order ? 1 : 0);
}

/* seen: room for the rectangle's pixels. */
static unsigned long mostCommon (const struct Pixels* pixels, const struct Rectangle* area, struct Seen* seen)
{
    const long total = area->width * area->height;
    long best = 0, bestCount = 0;

    for (long i = 0; i < total; ++i)
    {
        seen[i].colour = colourAt (pixels, area->x + i % area->width, area->y + i / area->width);
        seen[i].order = i;
    }

    qsort (seen, (size_t) total, sizeof (*seen), compareSeen);

    for (long start = 0, end; start < total; start = end)
    {
        for (end = start + 1; end < total && seen[end].colour == seen[start].colour;)
            ++end;

        if (end - start > bestCount || (end - start == bestCount && seen[start].order < seen[best].order))
        {
            best = start;
            bestCount = end - start;
        }
    }

    return seen[best].colour;
}

static int save (const struct Pixels* pixels, const struct Rectangle* area, const char* file)
{
    FILE* out = fopen (file, "wb");
    int written;

    if (out == NULL)
    {
        fprintf (stderr, "%s: cannot write %s: %s\n", programName, file, strerror (errno));
        return 0;
    }

    written = fprintf (out, "P6\n%ld %ld\n255\n", area->width, area->height) > 0;

    for (long y = area->y; written && y < area->y + area->height; ++y)
    {
        for (long x = area->x; written && x < area->x + area->width; ++x)
        {
            const unsigned long colour = colourAt (pixels, x, y);
            const unsigned char rgb[3] = { (unsigned char) (colour >> 16), (unsigned char) (colour >> 8), (unsigned char) colour };

            written = fwrite (rgb, 1, sizeof (rgb), out) == sizeof (rgb);
        }
    }

    if (fclose (out) != 0)
        written = 0;

    if (! written)
        fprintf (stderr, "%s: cannot write %s: %s\n", programName, file, strerror (errno));

    return written;
}

/* Reads a file as save writes it: "P6\nW H\n255\n" and W x H RGB samples. */
static int readFile (const char* file, struct Pixels* pixels)
{
    FILE* in = fopen (file, "rb");
    size_t size;
    int read;

    if (in == NULL)
    {
        fprintf (stderr, "%s: cannot read %s: %s\n", programName, file, strerror (errno));
        return 0;
    }

    read = fscanf (in, "P6 %ld %ld 255", &pixels->width, &pixels->height) == 2 && fgetc (in) == '\n'
           && pixels->width > 0 && pixels->height > 0 && pixels->width <= 100000 && pixels->height <= 100000;

    if (read)
    {
        size = (size_t) (pixels->width * pixels->height) * 3;
        pixels->samples = malloc (size);
        read = pixels->samples != NULL && fread (pixels->samples, 1, size, in) == size;
    }

    fclose (in);

    if (! read)
        fprintf (stderr, "%s: %s is not an image this program saved\n", programName, file);

    return read;
}

/* Reads the pixels of window SOURCE ("root" or an id) on the default display. */
static int readWindow (const char* source, struct Pixels* pixels)
{
    XWindowAttributes attributes;
    char errorText[256];
    unsigned long windowId;
    Display* display;

    display = XOpenDisplay (NULL);

    if (display == NULL)
    {
        fprintf (stderr, "%s: cannot open display \"%s\"\n", programName, XDisplayName (NULL));
        return 0;
    }

    XSetErrorHandler (onXError);
    pixels->display = display;
    windowId = strcmp (source, "root") == 0 ? DefaultRootWindow (display) : strtoul (source, NULL, 0);

    if (! XGetWindowAttributes (display, (Window) windowId, &attributes))
    {
        XSync (display, False);
        describeXError (display, errorText, sizeof (errorText));
        fprintf (stderr, "%s: no window %s: %s\n", programName, source, errorText);
        return 0;
    }

    if (attributes.visual->class != TrueColor)
    {
        fprintf (stderr, "%s: window %s is not of a TrueColor visual\n", programName, source);
        return 0;
    }

    pixels->width = attributes.width;
    pixels->height = attributes.height;
    pixels->image = XGetImage (display, (Window) windowId, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);

    if (pixels->image == NULL)
    {
        XSync (display, False);
        describeXError (display, errorText, sizeof (errorText));
        fprintf (stderr, "%s: cannot read window %s: %s\n", programName, source, errorText);
        return 0;
    }

    setChannels (pixels, attributes.visual);
    return 1;
}

/* Whether SOURCE names a window: "root", or a window id. */
static int isWindow (const char* source)
{
    char* end;
    unsigned long windowId;

    if (strcmp (source, "root") == 0)
        return 1;

    errno = 0;
    windowId = strtoul (source, &end, 0);
    return *source >= '0' && *source <= '9' && errno == 0 && *end == '\0' && windowId != 0;
}

int main (int argc, char** argv)
{
    struct Operation operations[kMaxOperations];
    struct Pixels pixels;
    struct Seen* seen = NULL;
    int count;

    if (argc < 3)
    {
        fprintf (stderr, "usage: %s WINDOW|root|FILE OPERATION... (size, colour X Y, common RECT, bright RECT PERCENT, save RECT FILE)\n", programName);
        return 2;
    }

    if (! parseOperations (argc, argv, operations, &count))
        return 2;

    memset (&pixels, 0, sizeof (pixels));

    if (! (isWindow (argv[1]) ? readWindow (argv[1], &pixels) : readFile (argv[1], &pixels)))
        return 1;

    if (! fitOperations (operations, count, pixels.width, pixels.height))
        return 2;

    /* All that can fail comes before the first answer is printed, so that a failure leaves stdout
     * empty: the memory, then the files. */
    for (int i = 0; i < count && seen == NULL; ++i)
    {
        if (operations[i].kind == kCommon
            && (seen = malloc ((size_t) (pixels.width * pixels.height) * sizeof (*seen))) == NULL)
        {
            fprintf (stderr, "%s: out of memory\n", programName);
            return 1;
        }
    }

    for (int i = 0; i < count; ++i)
        if (operations[i].kind == kSave && ! save (&pixels, &operations[i].area, operations[i].file))
            return 1;

    for (int i = 0; i < count; ++i)
    {
        const struct Operation* operation = &operations[i];

        switch (operation->kind)
        {
            case kSize:
                printf ("%ld %ld\n", pixels.width, pixels.height);
                break;

            case kColour:
                printf ("%06lx\n", colourAt (&pixels, operation->area.x, operation->area.y));
                break;

            case kCommon:
                printf ("%06lx\n", mostCommon (&pixels, &operation->area, seen));
                break;

            case kBright:
                printf ("%ld\n", countBright (&pixels, &operation->area, operation->percent));
                break;

            case kSave:
            case kOperationKinds:
                break;
        }
    }

    free (seen);
    free (pixels.samples);

    if (pixels.image != NULL)
    {
        XDestroyImage (pixels.image);
        XCloseDisplay (pixels.display);
    }

    if (fflush (stdout) != 0 || ferror (stdout))
    {
        fprintf (stderr, "%s: cannot write the answers: %s\n", programName, strerror (errno));
        return 1;
    }

    return 0;
}

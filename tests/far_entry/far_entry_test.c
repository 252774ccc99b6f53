/* The far entry over a flat 1 MiB memory, in plain C through the public
 * header: real-mode addressing (wrap inside a segment, wrap at 1 MiB), the
 * counts clamped on the way in, exactly the driver's results written back,
 * the home directory kept, and every call answered and every job written as
 * the native entry answers and writes them. */
#define _XOPEN_SOURCE 700

#include <ftw.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zok/zok_driver.h"

/* ---- Checking ---------------------------------------------------------- */

static int group_failed;
static int groups_passed;
static int groups_failed;

static void expect(int ok, const char* file, int line, const char* format, ...) {
    va_list args;
    if (ok) return;
    group_failed = 1;
    fprintf(stderr, "%s:%d: ", file, line);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

#define EXPECT(cond, ...) expect((cond) != 0, __FILE__, __LINE__, __VA_ARGS__)

static void run_group(const char* name, void (*group)(void)) {
    group_failed = 0;
    group();
    printf("%s %s\n", group_failed ? "FAILED" : "ok    ", name);
    if (group_failed) {
        ++groups_failed;
    } else {
        ++groups_passed;
    }
}

/* ---- The emulated machine's memory --------------------------------------- */

#define MEMORY_BYTES 0x100000u

typedef struct Machine {
    uint8_t bytes[MEMORY_BYTES];
    uint8_t was_read[MEMORY_BYTES];
    uint8_t was_written[MEMORY_BYTES];
    int out_of_range;
} Machine;

static Machine machine;

static uint8_t machine_read(void* context, uint32_t address) {
    Machine* m = (Machine*)context;
    if (address >= MEMORY_BYTES) {
        m->out_of_range = 1;
        return 0;
    }
    m->was_read[address] = 1;
    return m->bytes[address];
}

static void machine_write(void* context, uint32_t address, uint8_t value) {
    Machine* m = (Machine*)context;
    if (address >= MEMORY_BYTES) {
        m->out_of_range = 1;
        return;
    }
    m->was_written[address] = 1;
    m->bytes[address] = value;
}

static const ZokMemory machine_memory = {&machine, machine_read, machine_write};

static void machine_clear(uint8_t fill) {
    memset(machine.bytes, fill, sizeof machine.bytes);
    memset(machine.was_read, 0, sizeof machine.was_read);
    memset(machine.was_written, 0, sizeof machine.was_written);
    machine.out_of_range = 0;
}

static void forget_accesses(void) {
    memset(machine.was_read, 0, sizeof machine.was_read);
    memset(machine.was_written, 0, sizeof machine.was_written);
}

/* How this test places data: the 16-bit caller's view, the offset wrapping
 * inside its segment and the address at 1 MiB. The addressing group pins
 * the same rule with addresses worked out by hand. */
typedef struct Far {
    uint16_t segment;
    uint16_t offset;
} Far;

static uint32_t byte_address(Far p, uint16_t index) {
    return ((uint32_t)p.segment * 16u + (uint16_t)(p.offset + index)) & 0xFFFFFu;
}

static void put_word(Far p, uint16_t index, uint16_t value) {
    machine.bytes[byte_address(p, (uint16_t)(2 * index))] = (uint8_t)(value & 0xFF);
    machine.bytes[byte_address(p, (uint16_t)(2 * index + 1))] = (uint8_t)(value >> 8);
}

static int16_t get_word(Far p, uint16_t index) {
    const uint16_t low = machine.bytes[byte_address(p, (uint16_t)(2 * index))];
    const uint16_t high = machine.bytes[byte_address(p, (uint16_t)(2 * index + 1))];
    return (int16_t)(uint16_t)(low | (high << 8));
}

static void mark_word(uint8_t* marks, Far p, uint16_t index) {
    marks[byte_address(p, (uint16_t)(2 * index))] = 1;
    marks[byte_address(p, (uint16_t)(2 * index + 1))] = 1;
}

/* ---- Where the caller keeps its arrays ----------------------------------- */

typedef struct Layout {
    Far block;
    Far control;
    Far int_in;
    Far pts_in;
    Far int_out;
    Far pts_out;
} Layout;

/* Arrays in six segments; the block, control, int_in, pts_in and pts_out
 * run over their segment's end, int_out lies past 1 MiB. */
static const Layout spread = {
    {0x0800, 0xFFF0}, {0x1234, 0xFFF4}, {0x2000, 0xFF80}, {0x3000, 0xFF00}, {0xFFFF, 0x0020}, {0x4000, 0xFFFC},
};

static const Far home_far = {0x5000, 0x0100};

static void place_param_block(const Layout* l) {
    const Far* arrays[5];
    int i;
    arrays[0] = &l->control;
    arrays[1] = &l->int_in;
    arrays[2] = &l->pts_in;
    arrays[3] = &l->int_out;
    arrays[4] = &l->pts_out;
    for (i = 0; i < 5; ++i) {
        put_word(l->block, (uint16_t)(2 * i), arrays[i]->offset);
        put_word(l->block, (uint16_t)(2 * i + 1), arrays[i]->segment);
    }
}

static void place_text(Far p, const char* text) {
    size_t i;
    for (i = 0; i <= strlen(text); ++i) machine.bytes[byte_address(p, (uint16_t)i)] = (uint8_t)text[i];
}

/* ---- Calls ----------------------------------------------------------------- */

#define MOST_INTS 600
#define MOST_POINTS 300

typedef struct Call {
    int16_t opcode;
    int16_t sub;
    uint16_t mode;
    uint16_t int_count;     /* control[3] as the caller gives it */
    uint16_t point_count;   /* control[1] */
    int16_t ints[MOST_INTS];
    int16_t pts[2 * MOST_POINTS];
} Call;

/* What came back: the return value, the caller's control words and the
 * words its output arrays hold after the call. */
typedef struct Answer {
    int16_t value;
    int16_t control[12];
    int16_t int_out[45];
    int16_t pts_out[12];
} Answer;

static void call_init(Call* c, int16_t opcode, int16_t sub) {
    memset(c, 0, sizeof *c);
    c->opcode = opcode;
    c->sub = sub;
    c->mode = 1;
}

static void call_ints(Call* c, const char* text, int count, ...) {
    va_list args;
    int i;
    va_start(args, count);
    for (i = 0; i < count; ++i) c->ints[c->int_count++] = (int16_t)va_arg(args, int);
    va_end(args);
    for (; text != NULL && *text != '\0'; ++text) c->ints[c->int_count++] = (int16_t)(uint8_t)*text;
}

static void call_points(Call* c, int count, ...) {
    va_list args;
    int i;
    va_start(args, count);
    for (i = 0; i < 2 * count; ++i) c->pts[2 * c->point_count + i] = (int16_t)va_arg(args, int);
    va_end(args);
    c->point_count = (uint16_t)(c->point_count + count);
}

/* Open workstation writing to C:\JOB.PS, C: being the parent of the home. */
static void open_call(Call* c, uint16_t mode) {
    call_init(c, 1, 0);
    c->mode = mode;
    call_ints(c, "C:\\JOB.PS", 12, 1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0x0000);
}

/* Filler words the caller leaves in its control and output arrays, so that a
 * word the driver does not write keeps a value of its own. */
static int16_t filler(int array, int index) { return (int16_t)(0x5A00 + 64 * array + index); }

static void place_call(const Layout* l, const Call* c) {
    int i;
    place_param_block(l);
    for (i = 0; i < 12; ++i) put_word(l->control, (uint16_t)i, (uint16_t)filler(0, i));
    put_word(l->control, 0, (uint16_t)c->opcode);
    put_word(l->control, 1, c->point_count);
    put_word(l->control, 3, c->int_count);
    put_word(l->control, 5, (uint16_t)c->sub);
    put_word(l->control, 6, 7);   /* the caller's handle */
    for (i = 0; i < c->int_count && i < MOST_INTS; ++i) put_word(l->int_in, (uint16_t)i, (uint16_t)c->ints[i]);
    for (i = 0; i < 2 * c->point_count && i < 2 * MOST_POINTS; ++i) {
        put_word(l->pts_in, (uint16_t)i, (uint16_t)c->pts[i]);
    }
    for (i = 0; i < 45; ++i) put_word(l->int_out, (uint16_t)i, (uint16_t)filler(1, i));
    for (i = 0; i < 12; ++i) put_word(l->pts_out, (uint16_t)i, (uint16_t)filler(2, i));
}

static void take_answer(const Layout* l, int16_t value, Answer* a) {
    int i;
    a->value = value;
    for (i = 0; i < 12; ++i) a->control[i] = get_word(l->control, (uint16_t)i);
    for (i = 0; i < 45; ++i) a->int_out[i] = get_word(l->int_out, (uint16_t)i);
    for (i = 0; i < 12; ++i) a->pts_out[i] = get_word(l->pts_out, (uint16_t)i);
}

static int16_t far_call(ZokDriver* driver, const Layout* l, const Call* c, Answer* a) {
    int16_t value;
    place_call(l, c);
    forget_accesses();
    value = zok_entry_far(driver, &machine_memory, l->block.segment, l->block.offset, c->mode, home_far.segment,
                          home_far.offset);
    take_answer(l, value, a);
    return value;
}

/* The same call through the native entry, with the same filler words. */
static void native_call(ZokDriver* driver, const Call* c, const uint8_t* home, Answer* a) {
    static int16_t int_in[MOST_INTS];
    static int16_t pts_in[2 * MOST_POINTS];
    int16_t control[12];
    ZokParamBlock params;
    int i;
    for (i = 0; i < 12; ++i) control[i] = filler(0, i);
    control[0] = c->opcode;
    control[1] = (int16_t)c->point_count;
    control[3] = (int16_t)c->int_count;
    control[5] = c->sub;
    control[6] = 7;
    memcpy(int_in, c->ints, sizeof int_in);
    memcpy(pts_in, c->pts, sizeof pts_in);
    for (i = 0; i < 45; ++i) a->int_out[i] = filler(1, i);
    for (i = 0; i < 12; ++i) a->pts_out[i] = filler(2, i);
    params.control = control;
    params.int_in = int_in;
    params.pts_in = pts_in;
    params.int_out = a->int_out;
    params.pts_out = a->pts_out;
    a->value = zok_entry(driver, &params, c->mode, c->mode == 0 ? home : NULL);
    memcpy(a->control, control, sizeof control);
}

static int answers_equal(const Answer* x, const Answer* y) {
    return x->value == y->value && memcmp(x->control, y->control, sizeof x->control) == 0 &&
           memcmp(x->int_out, y->int_out, sizeof x->int_out) == 0 &&
           memcmp(x->pts_out, y->pts_out, sizeof x->pts_out) == 0;
}

/* ---- Directories ----------------------------------------------------------- */

typedef struct Home {
    char root[256];     /* drive C: */
    char driver[300];   /* the home directory, C:\ZOKDRV */
} Home;

static const uint8_t home_descriptor[] = {2, '\\', 'Z', 'O', 'K', 'D', 'R', 'V', 0};

static int make_home(Home* h) {
    const char* base = getenv("TMPDIR");
    snprintf(h->root, sizeof h->root, "%s/zokfar.XXXXXX", base != NULL && *base != '\0' ? base : "/tmp");
    if (mkdtemp(h->root) == NULL) return 0;
    snprintf(h->driver, sizeof h->driver, "%s/ZOKDRV", h->root);
    return mkdir(h->driver, 0700) == 0;
}

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

static void remove_home(const Home* h) { nftw(h->root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

/* A driver on a home directory of its own, or NULL (and a failure said). */
static ZokDriver* driver_in_new_home(Home* h) {
    ZokDriver* driver;
    if (!make_home(h)) {
        EXPECT(0, "cannot make a temporary directory");
        return NULL;
    }
    driver = zok_driver_create_host(h->driver);
    EXPECT(driver != NULL, "no driver on %s", h->driver);
    return driver;
}

static void write_file(const char* directory, const char* name, const char* text) {
    char path[400];
    FILE* f;
    snprintf(path, sizeof path, "%s/%s", directory, name);
    f = fopen(path, "wb");
    if (f == NULL) return;
    fputs(text, f);
    fclose(f);
}

/* The whole file, NUL-terminated; NULL when it cannot be read. */
static char* read_job(const Home* h, long* size) {
    char path[400];
    FILE* f;
    char* text;
    snprintf(path, sizeof path, "%s/JOB.PS", h->root);
    f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    text = (char*)malloc((size_t)*size + 1);
    if (text != NULL) {
        if (fread(text, 1, (size_t)*size, f) != (size_t)*size) *size = 0;
        text[*size] = '\0';
    }
    fclose(f);
    return text;
}

/* ---- Groups ------------------------------------------------------------------ */

/* Where a word at segment:offset lives: worked out by hand, not by the rule
 * of this file. Each case is checked both ways: set character height reads
 * its height from pts_in[1] placed there, and writes its answer's first word
 * into pts_out placed there. */
static void addressing(void) {
    static const struct {
        uint16_t segment, offset;
        uint32_t low, high;
    } cases[] = {
        {0x1000, 0x0010, 0x10010, 0x10011},
        {0x1000, 0xFFFF, 0x1FFFF, 0x10000},   /* the high byte wraps inside the segment */
        {0xFFFF, 0x0010, 0x00000, 0x00001},   /* past 1 MiB: address 0 */
        {0xFFFF, 0x000F, 0xFFFFF, 0x00000},   /* the last byte of memory, then the first */
        {0xF800, 0xFFFF, 0x07FFF, 0xF8000},   /* past 1 MiB, then back to the segment's start */
        {0x0000, 0xFFFF, 0x0FFFF, 0x00000},
    };
    const Layout base = {{0x0900, 0x0000}, {0x0A00, 0x0000}, {0x0B00, 0x0000}, {0x0C00, 0}, {0x0D00, 0}, {0}};
    Home h;
    ZokDriver* driver;
    size_t i;
    driver = driver_in_new_home(&h);
    if (driver == NULL) return;
    EXPECT(driver != NULL, "no driver");
    for (i = 0; driver != NULL && i < sizeof cases / sizeof cases[0]; ++i) {
        Layout l = base;
        Call c;
        Answer a;
        uint32_t a_low = cases[i].low, a_high = cases[i].high;
        /* Reading: pts_in[1] at the case's address, a point starting two
         * bytes before it. 300 units is 72 points, the tallest size. */
        machine_clear(0);
        l.pts_in.segment = cases[i].segment;
        l.pts_in.offset = (uint16_t)(cases[i].offset - 2);
        l.pts_out.segment = 0x0E00;
        call_init(&c, 12, 0);
        call_points(&c, 1, 0, 0);
        place_call(&l, &c);
        machine.bytes[a_low] = 0x2C;
        machine.bytes[a_high] = 0x01;
        forget_accesses();
        zok_entry_far(driver, &machine_memory, l.block.segment, l.block.offset, 1, 0, 0);
        take_answer(&l, 0, &a);
        EXPECT(machine.was_read[a_low] && machine.was_read[a_high], "case %zu: height not read where it lies", i);
        EXPECT(a.pts_out[1] == 300, "case %zu: the height read was not 300 units (answer %d)", i, a.pts_out[1]);
        /* Writing: pts_out at the case's address. */
        machine_clear(0);
        l = base;
        l.pts_out.segment = cases[i].segment;
        l.pts_out.offset = cases[i].offset;
        call_init(&c, 12, 0);
        call_points(&c, 1, 0, 300);
        place_call(&l, &c);
        forget_accesses();
        zok_entry_far(driver, &machine_memory, l.block.segment, l.block.offset, 1, 0, 0);
        EXPECT(machine.was_written[a_low] && machine.was_written[a_high], "case %zu: answer not written there", i);
        EXPECT(machine.bytes[a_low] == 0x2C && machine.bytes[a_high] == 0x01, "case %zu: answer bytes %02x %02x", i,
               machine.bytes[a_low], machine.bytes[a_high]);
        EXPECT(!machine.out_of_range, "case %zu: an address beyond 1 MiB reached the accessors", i);
    }
    zok_driver_destroy(driver);
    remove_home(&h);
}

/* The ParamBlock itself runs over its segment's end: its last pointers
 * are read from offset 0 of the same segment. */
static void param_block_wraps_in_its_segment(void) {
    Layout l = spread;
    Home h;
    ZokDriver* driver;
    Call c;
    Answer a;
    driver = driver_in_new_home(&h);
    if (driver == NULL) return;
    machine_clear(0);
    l.block.offset = 0xFFF4;   /* control, int_in, pts_in before the end; int_out, pts_out after it */
    call_init(&c, 12, 0);
    call_points(&c, 1, 0, 300);
    far_call(driver, &l, &c, &a);
    EXPECT(machine.was_read[0x08000] && machine.was_read[0x08007], "the block's wrapped part was not read");
    EXPECT(!machine.was_read[0x18000], "the block was read on across the segment's end");
    EXPECT(a.value == 1 && a.control[2] == 2 && a.pts_out[1] == 300, "answer %d, %d points, height %d", a.value,
           a.control[2], a.pts_out[1]);
    zok_driver_destroy(driver);
    remove_home(&h);
}

/* Counts above the capacities: 128 points and 128 words are read, the
 * caller's counts stay as it gave them, nothing past them is touched. */
static void counts_above_the_capacities(void) {
    static const struct {
        uint16_t int_count, point_count;
        uint16_t ints_read, points_read;
    } cases[] = {
        {500, 200, 128, 128},
        {129, 129, 128, 128},
        {128, 128, 128, 128},
        {0xFFFF, 0x8000, 128, 128},   /* negative as signed words: still above */
        {3, 2, 3, 2},
        {0, 0, 0, 0},
    };
    Home h;
    ZokDriver* driver;
    size_t i;
    uint32_t k;
    driver = driver_in_new_home(&h);
    if (driver == NULL) return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        static uint8_t expected_reads[MEMORY_BYTES];
        Call c;
        Answer a;
        uint16_t w;
        call_init(&c, 99, 0);   /* outside the table: only the entry's own work */
        machine_clear(0);
        place_call(&spread, &c);
        put_word(spread.control, 1, cases[i].point_count);
        put_word(spread.control, 3, cases[i].int_count);
        for (w = 0; w < 300; ++w) put_word(spread.int_in, w, (uint16_t)(w + 1));
        for (w = 0; w < 600; ++w) put_word(spread.pts_in, w, (uint16_t)(1000 + w));
        forget_accesses();
        zok_entry_far(driver, &machine_memory, spread.block.segment, spread.block.offset, 1, 0, 0);
        take_answer(&spread, 0, &a);
        memset(expected_reads, 0, sizeof expected_reads);
        for (w = 0; w < 10; ++w) mark_word(expected_reads, spread.block, w);
        for (w = 0; w < 12; ++w) mark_word(expected_reads, spread.control, w);
        for (w = 0; w < cases[i].ints_read; ++w) mark_word(expected_reads, spread.int_in, w);
        for (w = 0; w < 2 * cases[i].points_read; ++w) mark_word(expected_reads, spread.pts_in, w);
        for (k = 0; k < MEMORY_BYTES; ++k) {
            if (expected_reads[k] != machine.was_read[k]) break;
        }
        EXPECT(k == MEMORY_BYTES, "case %zu: byte %05x %s", i, (unsigned)k,
               k < MEMORY_BYTES && machine.was_read[k] ? "read, but lies past the counts" : "not read");
        EXPECT((uint16_t)a.control[1] == cases[i].point_count && (uint16_t)a.control[3] == cases[i].int_count,
               "case %zu: the caller's counts became %d and %d", i, a.control[1], a.control[3]);
        EXPECT(a.control[2] == 0 && a.control[4] == 0, "case %zu: output counts %d %d", i, a.control[2],
               a.control[4]);
    }
    zok_driver_destroy(driver);
    remove_home(&h);
}

/* The same calls through the far entry over the spread layout and through
 * the native entry: the same answers, exactly the written words changed in
 * the emulated memory, and the same job byte for byte. */
static void answers_and_job_match_the_native_entry(void) {
    Home far_home, native_home;
    ZokDriver* far_driver;
    ZokDriver* native_driver;
    static Call calls[10];
    int n = 0, i;
    char* far_job;
    char* native_job;
    long far_size = 0, native_size = 0;

    open_call(&calls[n++], 0);
    call_init(&calls[n], 12, 0);   /* set character height */
    call_points(&calls[n++], 1, 0, 300);
    call_init(&calls[n], 16, 0);   /* set polyline line width: one point back */
    call_points(&calls[n++], 1, 5, 0);
    call_init(&calls[n], 102, 0);   /* extended inquire */
    call_ints(&calls[n++], NULL, 1, 1);
    call_init(&calls[n], 130, 0);   /* inquire face name */
    call_ints(&calls[n++], NULL, 1, 1);
    call_init(&calls[n], 6, 0);   /* polyline, 200 points offered, 500 words */
    for (i = 0; i < 200; ++i) call_points(&calls[n], 1, 300 + 7 * i, 300 + (i * i) % 2000);
    calls[n].int_count = 500;
    ++n;
    call_init(&calls[n], 8, 0);   /* text */
    call_points(&calls[n], 1, 300, 600);
    call_ints(&calls[n++], "Far calls", 0);
    call_init(&calls[n], 9, 0);   /* fill area */
    call_points(&calls[n++], 3, 400, 900, 900, 900, 650, 1300);
    call_init(&calls[n], 107, 0);   /* set character height in points: int_out and pts_out */
    call_ints(&calls[n++], NULL, 1, 18);
    call_init(&calls[n++], 2, 0);   /* close workstation */

    if (!make_home(&far_home) || !make_home(&native_home)) {
        EXPECT(0, "cannot make a temporary directory");
        return;
    }
    far_driver = zok_driver_create_host(far_home.driver);
    native_driver = zok_driver_create_host(native_home.driver);
    EXPECT(far_driver != NULL && native_driver != NULL, "no driver");
    machine_clear(0xEE);
    machine.bytes[byte_address(home_far, 0)] = home_descriptor[0];
    place_text((Far){home_far.segment, (uint16_t)(home_far.offset + 1)}, (const char*)home_descriptor + 1);
    for (i = 0; far_driver != NULL && native_driver != NULL && i < n; ++i) {
        static uint8_t expected_writes[MEMORY_BYTES];
        Answer far_answer, native_answer;
        uint32_t k;
        uint16_t w;
        far_call(far_driver, &spread, &calls[i], &far_answer);
        native_call(native_driver, &calls[i], home_descriptor, &native_answer);
        EXPECT(answers_equal(&far_answer, &native_answer), "call %d (opcode %d): answers differ", i,
               calls[i].opcode);
        memset(expected_writes, 0, sizeof expected_writes);
        mark_word(expected_writes, spread.control, 2);
        mark_word(expected_writes, spread.control, 4);
        if (calls[i].opcode == 1) mark_word(expected_writes, spread.control, 6);
        for (w = 0; w < (uint16_t)native_answer.control[2] * 2; ++w) mark_word(expected_writes, spread.pts_out, w);
        for (w = 0; w < (uint16_t)native_answer.control[4]; ++w) mark_word(expected_writes, spread.int_out, w);
        for (k = 0; k < MEMORY_BYTES; ++k) {
            if (expected_writes[k] != machine.was_written[k]) break;
        }
        EXPECT(k == MEMORY_BYTES, "call %d (opcode %d): byte %05x %s", i, calls[i].opcode, (unsigned)k,
               k < MEMORY_BYTES && machine.was_written[k] ? "written, though the entry hands nothing back there"
                                                          : "not written");
        EXPECT(!machine.out_of_range, "call %d: an address beyond 1 MiB", i);
    }
    zok_driver_destroy(far_driver);
    zok_driver_destroy(native_driver);
    far_job = read_job(&far_home, &far_size);
    native_job = read_job(&native_home, &native_size);
    EXPECT(far_job != NULL && native_job != NULL, "a job is missing");
    if (far_job != NULL && native_job != NULL) {
        EXPECT(far_size == native_size && memcmp(far_job, native_job, (size_t)far_size) == 0,
               "the jobs differ (%ld and %ld bytes)", far_size, native_size);
        EXPECT(strncmp(far_job, "%!PS-Adobe-1.0", 14) == 0, "the job does not begin as a job");
        EXPECT(strstr(far_job, "%%EOF") != NULL, "the job was not closed");
        EXPECT(strstr(far_job, "(Far calls)") != NULL, "the text call is missing from the job");
    }
    free(far_job);
    free(native_job);
    remove_home(&far_home);
    remove_home(&native_home);
}

/* The open's description, the counts and the set character height's answer
 * as an emulated caller sees them in its memory. */
static void open_workstation_answers_in_the_callers_memory(void) {
    static const int16_t description_points[12] = {4, 4, 300, 300, 1, 0, 150, 0, 32, 32, 150, 150};
    Home h;
    ZokDriver* driver;
    Call c;
    Answer a;
    driver = driver_in_new_home(&h);
    if (driver == NULL) return;
    machine_clear(0);
    machine.bytes[byte_address(home_far, 0)] = home_descriptor[0];
    place_text((Far){home_far.segment, (uint16_t)(home_far.offset + 1)}, (const char*)home_descriptor + 1);
    open_call(&c, 0);
    far_call(driver, &spread, &c, &a);
    EXPECT(a.value == 1, "open returned %d", a.value);
    EXPECT(a.control[6] == 7, "the caller's handle became %d", a.control[6]);
    EXPECT(a.control[2] == 6 && a.control[4] == 45, "counts %d points, %d words", a.control[2], a.control[4]);
    EXPECT(a.int_out[0] == 2399 && a.int_out[1] == 3149 && a.int_out[12] == 12 && a.int_out[44] == -1,
           "description words %d %d %d %d", a.int_out[0], a.int_out[1], a.int_out[12], a.int_out[44]);
    EXPECT(memcmp(a.pts_out, description_points, sizeof description_points) == 0, "description points differ");
    EXPECT(a.control[1] == 0 && a.control[3] == 21 && a.control[5] == 0 && a.control[7] == filler(0, 7),
           "a control word the entry does not hand back changed");
    call_init(&c, 12, 0);
    call_points(&c, 1, 0, 100);
    far_call(driver, &spread, &c, &a);
    EXPECT(a.value == 1 && a.control[2] == 2 && a.control[4] == 0, "height: answer %d, %d points, %d words",
           a.value, a.control[2], a.control[4]);
    EXPECT(a.pts_out[0] == 100 && a.pts_out[1] == 100 && a.pts_out[2] == 100 && a.pts_out[3] == 100,
           "height 24 points is 100 units: %d %d %d %d", a.pts_out[0], a.pts_out[1], a.pts_out[2], a.pts_out[3]);
    EXPECT(a.pts_out[4] == filler(2, 4) && a.control[6] == 7, "words past the answer changed");
    zok_driver_destroy(driver);
    remove_home(&h);
}

/* The driver keeps its own copy of the home descriptor: the caller may
 * reuse the memory, and later opens still find the home's files. */
/* How many reports of an unusable home the driver handed over. */
static int unusable_home_reports;

static void count_unusable_home(void* context, int severity, const char* message) {
    (void)severity;
    (void)message;
    if (zok_driver_report_kind(*(ZokDriver**)context) == ZOK_REPORT_KIND_UNUSABLE_HOME) ++unusable_home_reports;
}

static void home_directory_is_kept(void) {
    static const struct {
        const char* directory;   /* the text in the descriptor of the mode 0 call */
        int found;               /* whether a later open finds the home's prologue */
    } cases[] = {
        {"\\ZOKDRV", 1},
        {"\\NOWHERE", 0},
        {"\\zokdrv", 1},   /* DOS names: case does not matter */
        /* a text longer than any path, without its NUL in reach */
        {"\\ZOKDRV\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Home h;
        ZokDriver* driver;
        Call c;
        Answer a;
        char* job;
        long size = 0;
        uint32_t k;
        int read_past_copy = 0;
        if (!make_home(&h)) {
            EXPECT(0, "cannot make a temporary directory");
            return;
        }
        write_file(h.driver, "PSTZOK.PRE", "%prologue of the home directory\n");
        driver = zok_driver_create_host(h.driver);
        unusable_home_reports = 0;
        zok_driver_set_report(driver, count_unusable_home, &driver);
        machine_clear(0x41);   /* 'A' everywhere: an unterminated text runs on */
        machine.bytes[byte_address(home_far, 0)] = 2;
        place_text((Far){home_far.segment, (uint16_t)(home_far.offset + 1)}, cases[i].directory);
        open_call(&c, 0);
        far_call(driver, &spread, &c, &a);
        /* A home without the prologue is said at open, as the native entry says it. */
        EXPECT(unusable_home_reports == !cases[i].found, "case %zu: %d reports of an unusable home at open", i,
               unusable_home_reports);
        for (k = byte_address(home_far, 0) + 67; k < byte_address(home_far, 0) + 200; ++k) {
            read_past_copy |= machine.was_read[k];
        }
        EXPECT(!read_past_copy, "case %zu: the descriptor was read past its 66 characters", i);
        call_init(&c, 2, 0);
        far_call(driver, &spread, &c, &a);
        /* The caller's memory now says something else. */
        place_text((Far){home_far.segment, (uint16_t)(home_far.offset + 1)}, "\\ELSEWHERE");
        open_call(&c, 1);
        far_call(driver, &spread, &c, &a);
        EXPECT(!machine.was_read[byte_address(home_far, 0)], "case %zu: mode 1 read the descriptor", i);
        call_init(&c, 4, 0);   /* releases the document setup, which copies the prologue */
        far_call(driver, &spread, &c, &a);
        call_init(&c, 2, 0);
        far_call(driver, &spread, &c, &a);
        zok_driver_destroy(driver);
        job = read_job(&h, &size);
        EXPECT(job != NULL, "case %zu: no job", i);
        if (job != NULL) {
            const int found = strstr(job, "%prologue of the home directory") != NULL;
            EXPECT(found == cases[i].found, "case %zu: the second job %s the home's prologue", i,
                   found ? "has" : "lacks");
        }
        free(job);
        remove_home(&h);
    }
}

static uint8_t counting_read(void* context, uint32_t address) {
    (void)address;
    ++*(int*)context;
    return 0;
}

static void counting_write(void* context, uint32_t address, uint8_t value) {
    (void)address;
    (void)value;
    ++*(int*)context;
}

/* Calls that cannot be made: 0 back and no memory touched. */
static void refused_calls(void) {
    Home h;
    ZokDriver* driver;
    int accesses = 0;
    const ZokMemory counting = {&accesses, counting_read, counting_write};
    const ZokMemory no_read = {&accesses, NULL, counting_write};
    const ZokMemory no_write = {&accesses, counting_read, NULL};
    driver = driver_in_new_home(&h);
    if (driver == NULL) return;
    EXPECT(zok_entry_far(NULL, &counting, 0x1000, 0, 0, 0x2000, 0) == 0, "a call without a driver answered");
    EXPECT(zok_entry_far(driver, NULL, 0x1000, 0, 0, 0x2000, 0) == 0, "a call without memory answered");
    EXPECT(zok_entry_far(driver, &no_read, 0x1000, 0, 0, 0x2000, 0) == 0, "a call without a reader answered");
    EXPECT(zok_entry_far(driver, &no_write, 0x1000, 0, 0, 0x2000, 0) == 0, "a call without a writer answered");
    EXPECT(accesses == 0, "%d accesses to memory by refused calls", accesses);
    zok_driver_destroy(driver);
    remove_home(&h);
}

int main(void) {
    run_group("addressing", addressing);
    run_group("param_block_wraps_in_its_segment", param_block_wraps_in_its_segment);
    run_group("counts_above_the_capacities", counts_above_the_capacities);
    run_group("answers_and_job_match_the_native_entry", answers_and_job_match_the_native_entry);
    run_group("open_workstation_answers_in_the_callers_memory", open_workstation_answers_in_the_callers_memory);
    run_group("home_directory_is_kept", home_directory_is_kept);
    run_group("refused_calls", refused_calls);
    printf("%d passed, %d failed\n", groups_passed, groups_failed);
    return groups_failed == 0 ? 0 : 1;
}

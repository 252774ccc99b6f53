; A 16-bit real-mode program that prints through the driver the way a program
; of the environment does: it builds a ParamBlock and its five arrays in its
; own memory, each array in a segment of its own, far-calls the driver's trap
; address for every operation and checks what the driver put back. It prints
; two jobs in one run, C:\JOB1.PS and C:\JOB2.PS, each with a font, lines,
; text, a bit image and an included picture (the escapes carry their file
; names in int_in).
;
; Where the arrays lie: int_in starts 16 bytes below the 64 KiB line at
; 0x30000 and pts_in 128 bytes below the one at 0x40000, so a file name and
; the points of a long polyline run across those lines; int_out starts 16
; bytes before the end of its segment, so the driver's answer wraps to
; offset 0 of that segment, as a real-mode offset does.
;
; Call convention at the trap: AX the mode word, DS:DX the ParamBlock, ES:BX
; the home directory descriptor; the return value comes back in AX and every
; other register is kept.
;
; Loaded at 0000:1000 and entered there. It ends by far-calling the exit trap
; with AX = 0 when every check held, else the number of the first check that
; failed: the checks of the expect macros count from 1 in the order they
; stand here, and the two checks of the helpers are 1000 and 1001.

        cpu     8086
        bits    16
        org     0x1000

ENTRY_TRAP_SEG  equ     0xF000
ENTRY_TRAP_OFF  equ     0x0000
EXIT_TRAP_OFF   equ     0x0010

BLOCK_SEG       equ     0x7000
BLOCK_OFF       equ     0x0000
CONTROL_SEG     equ     0x2000
CONTROL_OFF     equ     0x0000
INT_IN_SEG      equ     0x2FFF
INT_IN_OFF      equ     0x0000
PTS_IN_SEG      equ     0x3FF0
PTS_IN_OFF      equ     0x0080
INT_OUT_SEG     equ     0x5000
INT_OUT_OFF     equ     0xFFF0
PTS_OUT_SEG     equ     0x6000
PTS_OUT_OFF     equ     0x0020
STACK_SEG       equ     0x9000

; Words the program leaves in the output arrays and in the output counts
; before a call: a word the driver does not write keeps them.
UNTOUCHED       equ     0xA5A5
INT_OUT_ROOM    equ     46              ; the 45 words of the description and one more
PTS_OUT_ROOM    equ     13              ; 6 points and one word more

HANDLE          equ     7
OFFERED_POINTS  equ     300             ; more than the driver takes in

%assign checks 0

; expect SEGMENT, ADDRESS, VALUE: the word at SEGMENT:ADDRESS must be VALUE.
%macro expect 3
%assign checks checks + 1
        mov     bx, %1
        mov     es, bx
        cmp     word [es:%2], %3
        je      %%held
        mov     ax, checks
        jmp     finish
%%held:
%endmacro

; expect_ax VALUE: the driver's return value.
%macro expect_ax 1
%assign checks checks + 1
        cmp     ax, %1
        je      %%held
        mov     ax, checks
        jmp     finish
%%held:
%endmacro

%define control(i)      CONTROL_OFF + 2 * (i)
%define int_out(i)      ((INT_OUT_OFF + 2 * (i)) & 0xFFFF)
%define pts_out(i)      PTS_OUT_OFF + 2 * (i)

; escape NUMBER, ARGS, POINTS: opcode 5 with control[5] = NUMBER, the words
; of ARGS (ARGS_count of them) in int_in and the two points of POINTS.
%macro escape 3
        mov     ax, 5
        mov     cx, 2
        mov     dx, %2_count
        call    set_control
        mov     bx, CONTROL_SEG
        mov     es, bx
        mov     word [es:control(5)], %1
        mov     si, %2
        mov     cx, %2_count
        call    put_int_in
        mov     si, %3
        mov     cx, 4
        call    put_pts_in
        mov     ax, 1
        call    call_driver
        expect  CONTROL_SEG, control(2), 0
        expect  CONTROL_SEG, control(4), 0
        expect  CONTROL_SEG, control(5), %1
%endmacro

start:
        cli
        mov     ax, STACK_SEG
        mov     ss, ax
        mov     sp, 0xFFFE
        sti
        xor     ax, ax
        mov     ds, ax
        cld
        call    build_param_block
        mov     word [job_digit], '1'
        call    print_job
        mov     word [job_digit], '2'
        call    print_job
        xor     ax, ax
finish:
        call    far [cs:exit_trap]
halt:
        hlt
        jmp     halt

; ---- one job -------------------------------------------------------------------
print_job:
        mov     ax, [job_digit]
        mov     [greeting_digit], ax

; ---- open workstation: the job goes to the file C:\JOBn.PS ----------------
        mov     ax, 1
        xor     cx, cx
        mov     dx, open_args_count
        call    set_control
        mov     si, open_args
        mov     cx, open_args_count
        call    put_int_in
        xor     ax, ax                  ; mode 0: the home directory comes along
        call    call_driver
        expect_ax 1
        expect  CONTROL_SEG, control(2), 6
        expect  CONTROL_SEG, control(4), 45
        expect  CONTROL_SEG, control(6), HANDLE
        expect  CONTROL_SEG, control(3), open_args_count
        expect  INT_OUT_SEG, int_out(0), 2399      ; largest x of a letter page, less the margins
        expect  INT_OUT_SEG, int_out(1), 3149
        expect  INT_OUT_SEG, int_out(3), 85        ; micrometres per device unit
        expect  INT_OUT_SEG, int_out(12), 12       ; hatch styles
        expect  INT_OUT_SEG, int_out(14), 11       ; drawing primitives
        expect  INT_OUT_SEG, int_out(44), -1
        expect  INT_OUT_SEG, int_out(45), UNTOUCHED
        mov     si, description_points
        call    expect_description_points
        expect  PTS_OUT_SEG, pts_out(12), UNTOUCHED

; ---- set character height: 100 device units is 24 points ------------------
        mov     ax, 12
        mov     cx, 1
        xor     dx, dx
        call    set_control
        mov     ax, PTS_IN_SEG
        mov     es, ax
        mov     word [es:PTS_IN_OFF], 0
        mov     word [es:PTS_IN_OFF + 2], 100
        mov     ax, 1
        call    call_driver
        expect_ax 1
        expect  CONTROL_SEG, control(2), 2
        expect  CONTROL_SEG, control(4), 0
        expect  CONTROL_SEG, control(6), HANDLE
        expect  PTS_OUT_SEG, pts_out(0), 100
        expect  PTS_OUT_SEG, pts_out(1), 100
        expect  PTS_OUT_SEG, pts_out(2), 100
        expect  PTS_OUT_SEG, pts_out(3), 100
        expect  PTS_OUT_SEG, pts_out(4), UNTOUCHED
        expect  INT_OUT_SEG, int_out(0), UNTOUCHED

; ---- set text font: Times --------------------------------------------------
        mov     ax, 21
        xor     cx, cx
        mov     dx, 1
        call    set_control
        mov     si, times_face
        mov     cx, 1
        call    put_int_in
        mov     ax, 1
        call    call_driver
        expect  CONTROL_SEG, control(4), 1
        expect  INT_OUT_SEG, int_out(0), 14
        expect  INT_OUT_SEG, int_out(1), UNTOUCHED

; ---- polyline: 300 points offered, 128 taken --------------------------------
        mov     ax, 6
        mov     cx, OFFERED_POINTS
        xor     dx, dx
        call    set_control
        call    put_zigzag
        mov     ax, 1
        call    call_driver
        expect_ax 0
        expect  CONTROL_SEG, control(1), OFFERED_POINTS   ; the caller's count stays
        expect  CONTROL_SEG, control(2), 0
        expect  CONTROL_SEG, control(4), 0
        expect  PTS_OUT_SEG, pts_out(0), UNTOUCHED

; ---- text --------------------------------------------------------------------
        mov     ax, 8
        mov     cx, 1
        mov     dx, greeting_count
        call    set_control
        mov     ax, PTS_IN_SEG
        mov     es, ax
        mov     word [es:PTS_IN_OFF], 300
        mov     word [es:PTS_IN_OFF + 2], 1500
        mov     si, greeting
        mov     cx, greeting_count
        call    put_int_in
        mov     ax, 1
        call    call_driver
        expect_ax 0
        expect  CONTROL_SEG, control(2), 0
        expect  CONTROL_SEG, control(4), 0

; ---- the escapes with file names: a bit image and an included picture --------
        escape  23, image_args, image_corners
        escape  30, picture_args, picture_corners

; ---- close workstation -------------------------------------------------------
        mov     ax, 2
        xor     cx, cx
        xor     dx, dx
        call    set_control
        mov     ax, 1
        call    call_driver
        expect_ax 0
        expect  CONTROL_SEG, control(2), 0
        ret

; ---- helpers -----------------------------------------------------------------

; The ParamBlock: five far pointers, offset word then segment word.
build_param_block:
        mov     ax, BLOCK_SEG
        mov     es, ax
        mov     di, BLOCK_OFF
        mov     si, array_pointers
        mov     cx, 10
        rep     movsw
        ret

; control[0] = AX, [1] = CX, [3] = DX, [5] = 0, [6] = the handle; the output
; counts and the output arrays get the untouched word.
set_control:
        push    ax
        mov     bx, CONTROL_SEG
        mov     es, bx
        mov     di, CONTROL_OFF
        push    cx
        mov     cx, 12
        xor     ax, ax
        rep     stosw
        pop     cx
        pop     ax
        mov     [es:control(0)], ax
        mov     [es:control(1)], cx
        mov     word [es:control(2)], UNTOUCHED
        mov     [es:control(3)], dx
        mov     word [es:control(4)], UNTOUCHED
        mov     word [es:control(6)], HANDLE
        mov     ax, INT_OUT_SEG
        mov     es, ax
        mov     di, INT_OUT_OFF
        mov     cx, INT_OUT_ROOM
        mov     ax, UNTOUCHED
        rep     stosw
        mov     ax, PTS_OUT_SEG
        mov     es, ax
        mov     di, PTS_OUT_OFF
        mov     cx, PTS_OUT_ROOM
        mov     ax, UNTOUCHED
        rep     stosw
        ret

; CX words from DS:SI into int_in.
put_int_in:
        mov     ax, INT_IN_SEG
        mov     es, ax
        mov     di, INT_IN_OFF
        rep     movsw
        ret

; CX words from DS:SI into pts_in.
put_pts_in:
        mov     ax, PTS_IN_SEG
        mov     es, ax
        mov     di, PTS_IN_OFF
        rep     movsw
        ret

; OFFERED_POINTS points of a zigzag into pts_in.
put_zigzag:
        mov     ax, PTS_IN_SEG
        mov     es, ax
        mov     di, PTS_IN_OFF
        mov     cx, OFFERED_POINTS
        mov     bx, 300
.point:
        mov     ax, bx
        stosw
        mov     ax, 400
        test    cx, 1
        jz      .low
        mov     ax, 1000
.low:
        stosw
        add     bx, 6
        loop    .point
        ret

; The twelve words of pts_out against the table at DS:SI.
expect_description_points:
        mov     ax, PTS_OUT_SEG
        mov     es, ax
        mov     di, PTS_OUT_OFF
        mov     cx, 12
        repe    cmpsw
        je      .held
        mov     ax, 1000
        jmp     finish
.held:
        ret

; One operation: AX the mode word. The other registers the program holds
; must come back as they went.
call_driver:
        mov     bx, BLOCK_SEG
        mov     ds, bx
        mov     dx, BLOCK_OFF
        xor     bx, bx
        mov     es, bx
        mov     bx, home_directory
        mov     si, 0x1234
        mov     di, 0x5678
        mov     bp, 0x9ABC
        mov     cx, 0x4321
        call    far [cs:entry_trap]
        mov     bx, ds
        cmp     bx, BLOCK_SEG
        jne     .clobbered
        cmp     dx, BLOCK_OFF
        jne     .clobbered
        cmp     si, 0x1234
        jne     .clobbered
        cmp     di, 0x5678
        jne     .clobbered
        cmp     bp, 0x9ABC
        jne     .clobbered
        cmp     cx, 0x4321
        jne     .clobbered
        xor     bx, bx
        mov     ds, bx
        ret
.clobbered:
        xor     bx, bx
        mov     ds, bx
        mov     ax, 1001
        jmp     finish

; ---- data --------------------------------------------------------------------

entry_trap:     dw      ENTRY_TRAP_OFF, ENTRY_TRAP_SEG
exit_trap:      dw      EXIT_TRAP_OFF, ENTRY_TRAP_SEG

array_pointers:
        dw      CONTROL_OFF, CONTROL_SEG
        dw      INT_IN_OFF, INT_IN_SEG
        dw      PTS_IN_OFF, PTS_IN_SEG
        dw      INT_OUT_OFF, INT_OUT_SEG
        dw      PTS_OUT_OFF, PTS_OUT_SEG

; Drive C: (number 2) and the driver's directory.
home_directory: db      2, "\ZOKDRV", 0

; Line type, colours, marker, face, fill choices; word 11 = page 0, output
; to a file; then the file's name, one character a word.
open_args:
        dw      1, 1, 1, 3, 1, 1, 1, 0, 0, 1, 2, 0x0000
        dw      'C', ':', '\', 'J', 'O', 'B'
job_digit:
        dw      '1', '.', 'P', 'S'
open_args_count equ     ($ - open_args) / 2

greeting:
        dw      'J', 'o', 'b', ' '
greeting_digit:
        dw      '1', ' ', 'f', 'r', 'o', 'm', ' ', '1', '6', ' ', 'b', 'i', 't', 's'
greeting_count  equ     ($ - greeting) / 2

times_face:     dw      14

; Keep the proportions, no whole multiples, centred; then the file's name.
image_args:
        dw      1, 0, 0, 1, 1
        dw      'C', ':', '\', 'Z', 'O', 'K', 'L', 'O', 'G', 'O', '.', 'I', 'M', 'G'
image_args_count equ    ($ - image_args) / 2
image_corners:  dw      300, 1800, 900, 2400

; Include it (1), keeping its proportions; then the file's name.
picture_args:
        dw      1, 1, 0
        dw      'C', ':', '\', 'P', 'I', 'C', 'T', 'U', 'R', 'E', '.', 'E', 'P', 'S'
picture_args_count equ  ($ - picture_args) / 2
picture_corners: dw     1200, 1800, 2100, 2700

; Smallest and largest character, smallest and largest line width, smallest
; and largest marker, in device units.
description_points:
        dw      4, 4, 300, 300, 1, 0, 150, 0, 32, 32, 150, 150

/*
 * A Port library whose lines live in two small text files, so that the tool
 * can be tried without any serial hardware.
 *
 * For the port that OPENCOM names, COM1 say, the inputs are read from
 * COM1-in.txt in the current folder at every call: you edit it, with lines
 * such as "CTS=1" or "DCD=0". A line the file does not name, or names with a
 * value other than 0 or 1, is unknown (the tool grays its box). The outputs
 * are written to COM1-out.txt ("TXD=0", "DTR=1", "RTS=0") each time one
 * changes, and all three off at CLOSECOM.
 *
 * It never touches a serial device: a file that is not a regular one (a
 * link, a FIFO, a device) is refused before it is opened, and opened so that
 * it could not block. (On Windows "COM1.txt" would name the port itself,
 * which is why the names have "-in" and "-out".)
 *
 * Build:
 *   cc -shared -fPIC -O2 -Iport/include -o libPort.so examples/port-file.c
 *   i686-w64-mingw32-gcc -shared -O2 -Iport/include -o Port.dll examples/port-file.c -Wl,--kill-at
 */
#include <Port.h>

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/* Only the start of a file counts: an input file is read whole at each call. */
#define FILE_BYTES 512
/* A port's name as the settings give it: "COM1", "COM2". */
#define NAME_BYTES 9
#define PATH_BYTES (NAME_BYTES + 8)
#define CONDITION_BYTES 160

static const char* const input_names[4] = {"CTS", "DSR", "DCD", "RI"};

/* Every call comes from the tool's one thread: no lock is needed. */
static int port_open;
static char port_name[NAME_BYTES];
static char input_path[PATH_BYTES];
static char output_path[PATH_BYTES];
/* TXD, DTR, RTS, as last driven; whether the file says so, and whether the
 * last write of it failed. */
static int16_t outputs[3];
static int outputs_written;
static int outputs_refused;
/* What the last open or read of the inputs met; STATUS adds the outputs'. */
static char condition[CONDITION_BYTES] = "not opened";

/* `text` into `into` (of `size` bytes), cut at a UTF-8 character boundary,
 * always terminated; the bytes written before the terminator. */
static size_t copy_text(char* into, size_t size, const char* text)
{
    size_t length = strlen(text);
    if (length >= size) {
        length = size - 1;
        while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) --length;
    }
    memcpy(into, text, length);
    into[length] = '\0';
    return length;
}

/* The condition as the pieces make it, up to a null. */
static void tell_pieces(const char* const pieces[])
{
    size_t used = 0;
    for (; *pieces != NULL; ++pieces) used += copy_text(condition + used, sizeof condition - used, *pieces);
}
#define tell(...) tell_pieces((const char* const[]){__VA_ARGS__, NULL})

#if defined(_WIN32)

/* Whether `path` is missing (1), or there as something other than a plain
 * file (-1), or a plain file (0). */
static int check_file(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ? -1 : 0;
}

/* Reads at most `size` - 1 bytes of `path` into `text`, terminated; -1 when
 * it cannot be read. FILE_FLAG_OPEN_REPARSE_POINT: a link put in the file's
 * place after check_file is opened as itself, not followed; only a file on
 * disk is then read or written. */
static int read_file(const char* path, char* text, size_t size)
{
    DWORD got = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const BOOL ok = GetFileType(file) == FILE_TYPE_DISK && ReadFile(file, text, (DWORD)(size - 1), &got, NULL);
    CloseHandle(file);
    text[ok ? got : 0] = '\0';
    return ok ? 0 : -1;
}

static int write_file(const char* path, const char* text)
{
    DWORD put = 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const DWORD length = (DWORD)strlen(text);
    const BOOL ok = GetFileType(file) == FILE_TYPE_DISK && WriteFile(file, text, length, &put, NULL);
    CloseHandle(file);
    return ok && put == length ? 0 : -1;
}

#else

static int check_file(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0) return 1;
    return S_ISREG(status.st_mode) ? 0 : -1;
}

/* O_NOFOLLOW: a link put in the file's place after check_file is refused;
 * O_NONBLOCK: nothing that is opened waits, should it be no plain file. */
static int read_file(const char* path, char* text, size_t size)
{
    struct stat status;
    ssize_t got = -1;
    const int file = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return -1;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) got = read(file, text, size - 1);
    close(file);
    text[got > 0 ? got : 0] = '\0';
    return got >= 0 ? 0 : -1;
}

static int write_file(const char* path, const char* text)
{
    struct stat status;
    ssize_t put = -1;
    const size_t length = strlen(text);
    const int file = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (file < 0) return -1;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(file, 0) == 0)
        put = write(file, text, length);
    close(file);
    return put == (ssize_t)length ? 0 : -1;
}

#endif

/* The inputs file's text, or why there is none in the condition. */
static int read_inputs(char* text)
{
    const int found = check_file(input_path);
    if (found == 0 && read_file(input_path, text, FILE_BYTES) == 0) return 0;
    if (found > 0)
        tell(port_name, ": there is no ", input_path);
    else if (found < 0)
        tell(port_name, ": not read, not a plain file: ", input_path);
    else
        tell(port_name, ": cannot read ", input_path);
    return -1;
}

/* The state of the line `name` as a line "NAME=0" or "NAME=1" of `text` gives it. */
static int16_t line_state(const char* text, const char* name)
{
    const size_t length = strlen(name);
    for (const char* line = text; *line != '\0'; ++line) {
        if (line != text && line[-1] != '\n') continue;
        if (strncmp(line, name, length) != 0 || line[length] != '=') continue;
        const char value = line[length + 1];
        const char after = line[length + 2];
        if ((value == '0' || value == '1') && (after == '\0' || after == '\n' || after == '\r'))
            return value == '1' ? PORT_LINE_ON : PORT_LINE_OFF;
        return PORT_LINE_UNKNOWN;
    }
    return PORT_LINE_UNKNOWN;
}

static int16_t read_input(int index)
{
    char text[FILE_BYTES];
    if (!port_open || read_inputs(text) != 0) return PORT_LINE_UNKNOWN;
    tell(port_name, " is the files ", input_path, " (inputs) and ", output_path, " (outputs)");
    return line_state(text, input_names[index]);
}

static void write_outputs(void)
{
    char text[] = "TXD=0\nDTR=0\nRTS=0\n";
    for (int i = 0; i < 3; ++i) text[6 * i + 4] = outputs[i] ? '1' : '0';
    const int found = check_file(output_path);
    outputs_written = found >= 0 && write_file(output_path, text) == 0;
    outputs_refused = !outputs_written;
}

static void drive(int index, int16_t on)
{
    if (!port_open) return;
    if (outputs_written && outputs[index] == (on != 0)) return;
    outputs[index] = on != 0;
    write_outputs();
}

/* The settings start with the port's name, "COM1,1200,N,8,1": only letters
 * and digits are taken, so that the name makes a plain file name. The rest
 * means nothing to a file. */
PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    size_t length = 0;
    port_open = 0;
    if (settings == NULL) return 0;
    while (length < NAME_BYTES - 1 && ((settings[length] >= 'A' && settings[length] <= 'Z') ||
                                       (settings[length] >= 'a' && settings[length] <= 'z') ||
                                       (settings[length] >= '0' && settings[length] <= '9')))
        ++length;
    if (length == 0 || (settings[length] != ',' && settings[length] != '\0')) {
        tell("not opened: the settings do not start with a port's name, such as COM1");
        return 0;
    }
    memcpy(port_name, settings, length);
    port_name[length] = '\0';
    copy_text(input_path, sizeof input_path, port_name);
    copy_text(input_path + length, sizeof input_path - length, "-in.txt");
    copy_text(output_path, sizeof output_path, port_name);
    copy_text(output_path + length, sizeof output_path - length, "-out.txt");
    memset(outputs, 0, sizeof outputs);
    outputs_written = 0;
    outputs_refused = 0;
    port_open = 1;
    tell(port_name, " is the files ", input_path, " (inputs) and ", output_path, " (outputs)");
    return 1;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    if (!port_open) return;
    memset(outputs, 0, sizeof outputs);
    write_outputs();
    port_open = 0;
    tell("closed");
}

PORT_EXPORT void PORT_CALL TXD(int16_t on) { drive(0, on); }
PORT_EXPORT void PORT_CALL DTR(int16_t on) { drive(1, on); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { drive(2, on); }

PORT_EXPORT int16_t PORT_CALL CTS(void) { return read_input(0); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return read_input(1); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return read_input(2); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return read_input(3); }

PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size)
{
    if (text == NULL || size < 1) return 0;
    size_t used = copy_text(text, (size_t)size, condition);
    if (port_open && outputs_refused) {
        used += copy_text(text + used, (size_t)size - used, "; cannot write ");
        used += copy_text(text + used, (size_t)size - used, output_path);
    }
    return (int16_t)used;
}

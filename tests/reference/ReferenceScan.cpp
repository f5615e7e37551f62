// ReferenceScan.cpp - text-mode line reading and the first-match scan, one byte at a time.
#include "ReferenceScan.h"

#include <string.h>

namespace {

const int kEndOfFile = -1;
const unsigned char kCtrlZ = 0x1A;

// Raw byte, or kEndOfFile. Refills the buffer from the stream when it runs dry.
int PeekRaw(TextModeReader& reader)
{
    if (reader.pos == reader.end) {
        if (reader.atEnd)
            return kEndOfFile;
        // A read error ends the file here, like the end of the file.
        reader.end = fread(reader.raw, 1, sizeof reader.raw, reader.file);
        reader.pos = 0;
        if (reader.end == 0) {
            reader.atEnd = true;
            return kEndOfFile;
        }
    }
    return reader.raw[reader.pos];
}

// Next byte after text-mode translation, or kEndOfFile.
int GetTranslated(TextModeReader& reader)
{
    int c = PeekRaw(reader);
    if (c == kEndOfFile)
        return kEndOfFile;
    if (c == kCtrlZ) {
        reader.atEnd = true;
        reader.pos = reader.end;
        return kEndOfFile;
    }
    ++reader.pos;
    if (c == '\r' && PeekRaw(reader) == '\n') {
        ++reader.pos;
        return '\n';
    }
    return c;
}

} // namespace

void TextModeOpen(TextModeReader& reader, FILE* file)
{
    reader.file = file;
    reader.pos = 0;
    reader.end = 0;
    reader.atEnd = false;
}

size_t TextModeGets(TextModeReader& reader, char* buffer, size_t size)
{
    size_t count = 0;
    while (count + 1 < size) {
        int c = GetTranslated(reader);
        if (c == kEndOfFile)
            break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[count] = '\0';
    return count;
}

int ReferenceFindEntry(FILE* file, const char* query, char* line)
{
    static TextModeReader reader;
    char cut[LINE_BUFFER_SIZE];
    TextModeOpen(reader, file);
    const size_t queryLength = strlen(query);
    while (TextModeGets(reader, line, LINE_BUFFER_SIZE) != 0) {
        // The line as read is the notice text; the cut copy is what gets compared.
        memcpy(cut, line, LINE_BUFFER_SIZE);
        if (queryLength < LINE_BUFFER_SIZE)
            cut[queryLength] = '\0';
        if (strstr(cut, query) != NULL)
            return 1;
    }
    return 0;
}

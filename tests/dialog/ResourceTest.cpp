// The compiled resources, read back from the built voltaro.exe: what the resource compiler made of
// the script, not what the script says.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "WinTestSupport.h"

// Checks resources of the built program against literal expected values. The suite maps the
// program once as a data file and shares that handle; each fetch copies a resource's bytes out, so
// the decoding works on plain buffers. A bounds-checked cursor walks the binary layouts (dialog
// templates, the string block, the icon directory), where the order of reads is the format itself.
// The manifest is searched as text, and the version record is read through the version API by file
// path instead of through the shared handle.
extern std::string g_programPath;

namespace {

// The sublanguage sits above bit 10 and the primary language below it: (1 << 10) | 0x10 = 0x0410.
// The version record's language word and its string table's name carry the same number.
const WORD kItalian = MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN); // 0x0410

// ---- Reading templates ----------------------------------------------------------------------

class Reader {
public:
    Reader(const BYTE* data, DWORD size) : m_base(data), m_p(data), m_end(data + size) {}

    // Standing exactly at the end is fine: that is where a completely read resource leaves the
    // cursor.
    bool Ok() const { return m_p <= m_end; }
    BYTE Byte() { return Take<BYTE>(); }
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    // Rounds the offset from the start of the resource, not the memory address, up to a multiple
    // of 4: offset 18 becomes 20, and 20 stays 20. The format aligns relative to the template, and
    // the copied buffer may start anywhere.
    void AlignDword() { m_p = m_base + ((m_p - m_base + 3) & ~3); }

    // A NUL-terminated UTF-16 string, as 8-bit text (the texts here are ASCII).
    std::string String()
    {
        std::string text;
        for (WORD c; m_p + 2 <= m_end && (c = Word()) != 0;)
            text += c < 0x80 ? (char)c : '?';
        return text;
    }

    // A name or an ordinal (0xFFFF, number), the ordinal as "#number"; empty when absent (0).
    std::string NameOrOrdinal()
    {
        if (m_p + 2 > m_end)
            return "";
        // Peeks without advancing, because the first word decides the form: 0 and 0xFFFF are
        // markers to consume, while anything else is already the first character and must be left
        // for String().
        WORD first = *reinterpret_cast<const WORD*>(m_p);
        if (first == 0) {
            Word();
            return "";
        }
        if (first == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return String();
    }

private:
    template <class T>
    T Take()
    {
        T value = T();
        // The copy goes through memcpy because fields of a packed resource need not be aligned for
        // their type.
        if (m_p + sizeof(T) <= m_end)
            memcpy(&value, m_p, sizeof(T));
        // Advances even when nothing was copied; this is what makes a short resource show up in
        // Ok().
        m_p += sizeof(T);
        return value;
    }

    const BYTE* m_base;
    const BYTE* m_p;
    const BYTE* m_end;
};

// Serves both for parsed controls and for the expected tables, which are brace-initialised by
// position, so reordering the fields here would silently shift the values in those tables.
struct Control {
    DWORD id;
    std::string cls; // "#128" button, "#130" static
    std::string text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

// The defaults matter: a resource that was not found is reported as an untouched Dialog,
// recognisable by complete being false.
struct Dialog {
    bool extended = false;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, cls, caption;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::string font;
    std::vector<Control> controls;
    bool complete = false;
};

// Decodes both template formats into one structure. The fields have no tags or offsets, so every
// field must be consumed in order, even the unused ones, or all later ones are misread. The result
// is usable only when complete is true.
Dialog ParseDialog(const BYTE* data, DWORD size)
{
    Dialog d;
    Reader r(data, size);
    WORD count;
    // The second word tells the formats apart. An extended template has 0xFFFF there; in a classic
    // one it is the high half of the style, for example 0x80C8 for the about box's style
    // 0x80C800C0.
    if (reinterpret_cast<const WORD*>(data)[1] == 0xFFFF) { // DLGTEMPLATEEX
        d.extended = true;
        WORD version = r.Word();
        r.Word();
        // Leaves complete false, so a test that asserts it stops before comparing fields of an
        // unknown layout.
        if (version != 1)
            return d;
        r.Dword(); // help id
        // The extended format stores the extended style before the style, the classic one after
        // it. The same swap holds for each control below.
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    d.menu = r.NameOrOrdinal();
    d.cls = r.NameOrOrdinal();
    d.caption = r.String();
    // The font fields are present only when the style announces a font. Reading them otherwise
    // would swallow the start of the first control. The extended format puts weight, italic and
    // character set between the size and the face name.
    if (d.style & (DS_SETFONT | DS_SHELLFONT)) {
        d.pointSize = r.Word();
        if (d.extended) {
            d.weight = r.Word();
            d.italic = r.Byte();
            d.charset = r.Byte();
        }
        d.font = r.String();
    }
    for (WORD i = 0; i < count; ++i) {
        Control c;
        // Each control starts on a 4-byte boundary. Aligning before a control and not after it
        // means that the last one needs no padding, so a template ending right there still counts
        // as complete.
        r.AlignDword();
        if (d.extended) {
            r.Dword(); // help id
            c.exStyle = r.Dword();
            c.style = r.Dword();
        } else {
            c.style = r.Dword();
            c.exStyle = r.Dword();
        }
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        // The id is 32 bits wide in an extended template and 16 in a classic one, so an id of -1
        // comes out of a classic template as 0xFFFF, not 0xFFFFFFFF.
        c.id = d.extended ? r.Dword() : r.Word();
        c.cls = r.NameOrOrdinal();
        c.text = r.NameOrOrdinal();
        // Creation data is skipped byte by byte by its stated length, so that the next control is
        // found behind it.
        WORD extra = r.Word();
        for (WORD k = 0; k < extra; ++k)
            r.Byte();
        d.controls.push_back(c);
    }
    // One check covers all reads above, since the cursor never moves back from beyond the end.
    d.complete = r.Ok();
    return d;
}

// ---- The executable as a data file ------------------------------------------------------------

class ResourceTest : public ::testing::Test {
protected:
    // Loaded as a data file, the program is mapped without running its code or loading the
    // libraries it imports. The handle serves for resource lookups only.
    static void SetUpTestSuite() { s_module = LoadLibraryExA(g_programPath.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE); }
    static void TearDownTestSuite()
    {
        if (s_module != NULL)
            FreeLibrary(s_module);
        s_module = NULL;
    }
    // A fatal failure in SetUp makes googletest skip the test's body, so the tests can use the
    // module without checking it.
    void SetUp() override { ASSERT_NE(nullptr, s_module) << "cannot open " << g_programPath; }

    // The resource in Italian (Italy); empty when there is none in that language.
    static std::vector<BYTE> Load(LPCSTR type, LPCSTR name)
    {
        HRSRC found = FindResourceExA(s_module, type, name, kItalian);
        if (found == NULL)
            return {};
        HGLOBAL loaded = LoadResource(s_module, found);
        // The pointer leads into the mapped module and is good only while that stays loaded; the
        // vector returned is an independent copy.
        const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
        return std::vector<BYTE>(data, data + SizeofResource(s_module, found));
    }

    // A missing resource and a truncated one look the same to the caller: complete is false in
    // both cases. Tests must assert it first.
    static Dialog LoadDialog(WORD id)
    {
        std::vector<BYTE> data = Load(RT_DIALOG, MAKEINTRESOURCEA(id));
        return data.empty() ? Dialog() : ParseDialog(data.data(), (DWORD)data.size());
    }

    // Static because googletest creates a new fixture object for every test, while the module is
    // opened once for the suite.
    static HMODULE s_module;
};

HMODULE ResourceTest::s_module = NULL;

// Receives the result vector through the enumeration's parameter. An integer id arrives disguised
// as a pointer and must not be read as a string, so 102 becomes "#102", the spelling that the
// expected table uses. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string((ULONG_PTR)name) : std::string(name));
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param)
{
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

// ---- Templates --------------------------------------------------------------------------------

TEST_F(ResourceTest, MainDialogTemplate)
{
    Dialog d = LoadDialog(102);
    ASSERT_TRUE(d.complete) << "no main dialog template in the program";
    EXPECT_TRUE(d.extended) << "an extended template";
    EXPECT_EQ("Quirimel", d.caption);
    EXPECT_EQ(0, d.x);
    EXPECT_EQ(0, d.y);
    EXPECT_EQ(166, d.cx);
    EXPECT_EQ(66, d.cy);
    EXPECT_EQ("", d.menu);
    EXPECT_EQ("", d.cls);
    EXPECT_EQ("MS Sans Serif", d.font);
    EXPECT_EQ(8, d.pointSize);
    EXPECT_EQ(DEFAULT_CHARSET, d.charset);
    EXPECT_EQ(0, d.italic);

    // The whole style is compared, so an extra bit fails as surely as a missing one. The sum is
    // 0x90CA02C4.
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT |
                        DS_3DLOOK | DS_SETFOREGROUND;
    EXPECT_EQ(style, d.style) << std::hex << "got 0x" << d.style << ", expected 0x" << style;
    // The equality above already implies this check and the next; on their own they name the
    // property that was lost.
    EXPECT_EQ(0u, d.style & WS_MAXIMIZEBOX);
    EXPECT_EQ(0u, d.style & DS_CENTER) << "restored, the dialog stands at the top-left corner";
    EXPECT_EQ((DWORD)WS_EX_APPWINDOW, d.exStyle);

    // Listed in template order, which is also the order in which the Tab key visits the controls.
    // Positions and sizes are in dialog units, not pixels.
    const Control expected[] = {
        {1000, "#128", "&Stop", 19, 22, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 0},
        {1001, "#128", "S&tart", 95, 23, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
        {1002, "#128", "?", 143, 47, 16, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
    };
    // Fatal, because the loop below indexes three parsed controls.
    ASSERT_EQ(3u, d.controls.size());
    for (size_t i = 0; i < 3; ++i) {
        const Control& c = d.controls[i];
        const Control& e = expected[i];
        SCOPED_TRACE("control " + std::to_string(e.id));
        EXPECT_EQ(e.id, c.id);
        EXPECT_EQ(e.cls, c.cls);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.cx, c.cx);
        EXPECT_EQ(e.cy, c.cy);
        EXPECT_EQ(e.style, c.style) << std::hex << "got 0x" << c.style << ", expected 0x" << e.style;
        EXPECT_EQ(e.exStyle, c.exStyle);
    }
}

TEST_F(ResourceTest, AboutBoxTemplate)
{
    Dialog d = LoadDialog(100);
    ASSERT_TRUE(d.complete);
    EXPECT_FALSE(d.extended) << "a classic template";
    EXPECT_EQ("Informazioni sul Lemvoc", d.caption);
    EXPECT_EQ(0, d.x);
    EXPECT_EQ(0, d.y);
    EXPECT_EQ(235, d.cx);
    EXPECT_EQ(55, d.cy);
    EXPECT_EQ("MS Sans Serif", d.font);
    EXPECT_EQ(8, d.pointSize);
    // These flags make 0x80C800C0.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    EXPECT_EQ(style, d.style) << std::hex << "got 0x" << d.style << ", expected 0x" << style;
    EXPECT_EQ(0u, d.style & WS_VISIBLE) << "not visible in the template, so that it is centred";

    const DWORD kStatic = 0xFFFF; // IDC_STATIC in a classic template's 16-bit id
    // The icon static's text is the ordinal of an icon group, 128, the same group that the icon
    // test examines.
    const Control expected[] = {
        {kStatic, "#130", "#128", 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON, 0},
        {kStatic, "#130", "Lemvoc Versione 1.0", 40, 10, 119, 8,
         WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0},
        {kStatic, "#130", "", 41, 25, 126, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0},
        {IDOK, "#128", "OK", 178, 7, 50, 14, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    };
    ASSERT_EQ(4u, d.controls.size());
    for (size_t i = 0; i < 4; ++i) {
        const Control& c = d.controls[i];
        const Control& e = expected[i];
        // Traced by position, because three of the four controls share the id 0xFFFF.
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(e.id, c.id);
        EXPECT_EQ(e.cls, c.cls);
        // The third control's text is left out here and matched by pattern after the loop; its
        // empty string in the table is not an expectation.
        if (i != 2) {
            EXPECT_EQ(e.text, c.text);
        }
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.cx, c.cx);
        EXPECT_EQ(e.cy, c.cy);
        EXPECT_EQ(e.style, c.style) << std::hex << "got 0x" << c.style << ", expected 0x" << e.style;
    }
    // The notice line names a year and the maker.
    EXPECT_TRUE(std::regex_search(d.controls[2].text, std::regex("(19|20)[0-9][0-9]"))) << d.controls[2].text;
    EXPECT_NE(std::string::npos, d.controls[2].text.find("Quirimel")) << d.controls[2].text;
}

// ---- String, icon, languages ------------------------------------------------------------------

TEST_F(ResourceTest, AboutItemString)
{
    // Strings are stored sixteen to a block: string 101 is the sixth of block 7.
    std::vector<BYTE> block = Load(RT_STRING, MAKEINTRESOURCEA(101 / 16 + 1));
    ASSERT_FALSE(block.empty());
    Reader r(block.data(), (DWORD)block.size());
    std::string text;
    // A block has no index, so the strings before the wanted one must be walked over: 101 % 16 =
    // 5, hence six passes, 0 to 5. Each entry is a length word and that many UTF-16 units without
    // a terminator, and an unused slot is a length of 0. Clearing the text on each pass leaves the
    // last string read.
    for (int i = 0; i <= 101 % 16; ++i) {
        WORD length = r.Word();
        text.clear();
        for (WORD k = 0; k < length; ++k)
            text += (char)r.Word();
    }
    // Tells a block that ended early from one that holds a different text, since reads past the
    // end give zeros.
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ("Infor&mazioni su Voltaro...", text);
}

// The application icon as today's shell picks from it: for each size it draws at (16 to 32 at
// 100 %, up to 48 at 150 %, 64 and 256 at 200 % and in Explorer's large views) an image of exactly
// that size, in 32-bit colour with an alpha channel, so that nothing is an upscaled blur; 256
// pixels stored as PNG, as Windows expects an image that large.
TEST_F(ResourceTest, IconHasAnImageInColourWithAlphaForEverySizeTheShellDraws)
{
    std::vector<BYTE> group = Load(RT_GROUP_ICON, MAKEINTRESOURCEA(128));
    // The directory's header is three words, 6 bytes: reserved, type and count.
    ASSERT_GE(group.size(), 6u);
    Reader r(group.data(), (DWORD)group.size());
    EXPECT_EQ(0, r.Word());
    EXPECT_EQ(1, r.Word()); // icons, not cursors
    WORD count = r.Word();
    std::map<int, WORD> ids; // size: image id
    for (WORD i = 0; i < count; ++i) {
        // Each entry takes 14 bytes. The initialisers in one declaration run from left to right,
        // so the reads follow the stored order; as arguments of one call they would not be
        // guaranteed to.
        BYTE width = r.Byte(), height = r.Byte(), colours = r.Byte();
        r.Byte();
        WORD planes = r.Word(), bits = r.Word();
        // The image's size in bytes, not needed because the image's own resource tells it.
        r.Dword();
        // In a resource the entry ends with the id of an RT_ICON resource, where an .ico file
        // would have an offset.
        WORD id = r.Word();
        ASSERT_TRUE(r.Ok());
        const int size = width == 0 ? 256 : width; // 0 stands for 256
        SCOPED_TRACE("entry of " + std::to_string(size));
        EXPECT_EQ(width, height);
        EXPECT_EQ(0, colours) << "a palette image";
        EXPECT_EQ(1, planes);
        EXPECT_EQ(32, bits);
        ids[size] = id;
    }
    const std::vector<int> sizes = {16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<int> have;
    // Gathered before the loop below, whose ids[size] would insert a missing size with id 0 and so
    // hide the gap. The map yields its sizes in ascending order, whatever the directory's order.
    for (const auto& entry : ids)
        have.push_back(entry.first);
    EXPECT_EQ(sizes, have);

    for (int size : sizes) {
        SCOPED_TRACE("image of " + std::to_string(size));
        // The image the system chooses for that size is the one made for it.
        const int chosen = LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
        EXPECT_EQ(ids[size], chosen);

        std::vector<BYTE> image = Load(RT_ICON, MAKEINTRESOURCEA(ids[size]));
        // 33 bytes hold a PNG's signature (8) and its whole first chunk (4 length, 4 type, 13
        // data, 4 checksum), so the offsets read in the PNG branch, up to 25, lie inside.
        ASSERT_GE(image.size(), 33u);
        if (size == 256) {
            // A PNG: signature, then its header, 256 x 256, 8 bits per channel, RGBA.
            EXPECT_EQ(0, memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8)) << "not a PNG";
            EXPECT_EQ(0, memcmp(image.data() + 12, "IHDR", 4));
            // PNG stores its numbers with the highest byte first, so 256 is 00 00 01 00. Width is
            // at 16, height at 20, bit depth at 24 and colour type at 25, where 6 means colour
            // with alpha.
            auto big = [&](size_t at) {
                return (DWORD)image[at] << 24 | (DWORD)image[at + 1] << 16 | (DWORD)image[at + 2] << 8 | image[at + 3];
            };
            EXPECT_EQ(256u, big(16));
            EXPECT_EQ(256u, big(20));
            EXPECT_EQ(8, image[24]);
            EXPECT_EQ(6, image[25]);
            // The remaining checks apply to the bitmap form only.
            continue;
        }
        BITMAPINFOHEADER header;
        memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(size, header.biWidth);
        EXPECT_EQ(size * 2, header.biHeight); // colour bits and mask
        EXPECT_EQ(32, header.biBitCount);
        EXPECT_EQ((DWORD)BI_RGB, header.biCompression);
        const size_t pixels = (size_t)size * size;
        // The pixels follow the header directly, as a 32-bit image has no palette: for size 16 at
        // least 40 + 4 * 256 = 1064 bytes. The mask comes after them, hence "at least". Fatal,
        // because the lookups below index into this range.
        ASSERT_GE(image.size(), sizeof header + 4 * pixels);
        // The alpha channel is used: the corners are clear, the middle is opaque, and the rounded
        // edge blends in between.
        auto alpha = [&](int x, int y) { return image[sizeof header + 4 * ((size_t)(size - 1 - y) * size + x) + 3]; };
        // Rows are stored bottom-up and each pixel ends with its alpha byte. For size 16 the
        // top-left pixel is thus at 40 + 4 * (15 * 16 + 0) + 3 = 1003, and the bottom-right one at
        // 40 + 4 * 15 + 3 = 103.
        EXPECT_EQ(0, alpha(0, 0));
        EXPECT_EQ(0, alpha(size - 1, size - 1));
        EXPECT_EQ(255, alpha(size / 2, size / 2));
        bool blended = false;
        // Row order does not matter for this question, so the pixels are walked as stored.
        for (size_t i = 0; i < pixels; ++i) {
            const BYTE a = image[sizeof header + 4 * i + 3];
            blended = blended || (a != 0 && a != 255);
        }
        EXPECT_TRUE(blended) << "no partly transparent pixel";
    }
}

TEST_F(ResourceTest, OnlyTheProgramsOwnResourcesAllInItalian)
{
    struct Expected {
        LPCSTR type;
        const char* typeName;
        std::vector<std::string> names;
    };
    // An empty list is a requirement too: the program must have no resource of that type.
    const Expected table[] = {
        {RT_DIALOG, "dialog", {"#100", "#102"}},
        {RT_STRING, "string block", {"#7"}},
        {RT_GROUP_ICON, "icon group", {"#128"}},
        {RT_VERSION, "version", {"#1"}},
        {RT_MANIFEST, "manifest", {"#1"}}, // Windows reads it in any language
        {RT_MENU, "menu", {}},
        {RT_ACCELERATOR, "accelerators", {}},
        {RT_BITMAP, "bitmap", {}},
        {RT_GROUP_CURSOR, "cursor group", {}},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.typeName);
        std::vector<std::string> names;
        // The return value is ignored on purpose: for a type the program lacks, the call fails
        // without a callback, and the empty list is compared like any other.
        EnumResourceNamesA(s_module, e.type, CollectName, (LONG_PTR)&names);
        EXPECT_EQ(e.names, names);
        for (const std::string& name : names) {
            std::vector<WORD> languages;
            // Skips the "#" that CollectName put in front, turning "#102" back into the integer id
            // 102.
            LPCSTR id = MAKEINTRESOURCEA(atoi(name.c_str() + 1));
            EnumResourceLanguagesA(s_module, e.type, id, CollectLanguage, (LONG_PTR)&languages);
            // Exactly one language per resource: a second copy in another language fails just as a
            // wrong language does.
            EXPECT_EQ(std::vector<WORD>{kItalian}, languages) << name;
        }
    }
}

// ---- Manifest ---------------------------------------------------------------------------------

// What Windows reads from the manifest, each as the one element that says it (attributes in any
// order, as XML allows); the text is searched, not parsed, so each is a pattern.
TEST_F(ResourceTest, ManifestAsksForVisualStylesDpiAwarenessAndTodaysWindows)
{
    std::vector<BYTE> data = Load(RT_MANIFEST, MAKEINTRESOURCEA(1));
    ASSERT_FALSE(data.empty()) << "no manifest (resource 1 of type 24)";
    // Built from the byte range because the resource has no terminating zero.
    const std::string manifest(data.begin(), data.end());
    ASSERT_TRUE(std::regex_search(manifest, std::regex("^(\\xEF\\xBB\\xBF)?<\\?xml[^>]*encoding=\"UTF-8\"")))
        << "not an XML document in UTF-8";
    ASSERT_TRUE(std::regex_search(manifest, std::regex("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                                                       "manifestVersion=\"1.0\">")));
    // The comments say what each part is for; they play no part here.
    const std::string elements = std::regex_replace(manifest, std::regex("<!--[\\s\\S]*?-->"), "");
    // In the first pattern each (?=[^>]*...) looks ahead from the same spot and cannot leave the
    // tag, which is how the attributes may come in any order. Braces in the ids are escaped, since
    // a bare brace is a repeat count in a regular expression.
    const struct {
        const char* what;
        const char* pattern;
    } wanted[] = {
        {"common controls 6",
         "<dependentAssembly>\\s*<assemblyIdentity(?=[^>]*type=\"win32\")(?=[^>]*name=\"Microsoft\\.Windows\\."
         "Common-Controls\")(?=[^>]*version=\"6\\.0\\.0\\.0\")(?=[^>]*processorArchitecture=\"\\*\")(?=[^>]*"
         "publicKeyToken=\"6595b64144ccf1df\")[^>]*/>"},
        {"per-monitor v2, system-aware where v2 is unknown",
         "<dpiAwareness xmlns=\"http://schemas\\.microsoft\\.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
         "System</dpiAwareness>"},
        {"system-aware before Windows 10",
         "<dpiAware xmlns=\"http://schemas\\.microsoft\\.com/SMI/2005/WindowsSettings\">true</dpiAware>"},
        {"Windows 7", "<supportedOS Id=\"\\{35138b9a-5d96-4fbd-8e2d-a2440225f93a\\}\"/>"},
        {"Windows 8", "<supportedOS Id=\"\\{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38\\}\"/>"},
        {"Windows 8.1", "<supportedOS Id=\"\\{1f676c76-80e1-4239-95bb-83d0f6d0da78\\}\"/>"},
        {"Windows 10 and 11", "<supportedOS Id=\"\\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\\}\"/>"},
        {"the rights of whoever starts it", "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
    };
    for (const auto& w : wanted)
        EXPECT_TRUE(std::regex_search(elements, std::regex(w.pattern))) << w.what;
    // Settings that would change what the program does: none.
    for (const char* unwanted : {"activeCodePage", "gdiScaling", "requireAdministrator", "highestAvailable"})
        EXPECT_EQ(std::string::npos, elements.find(unwanted)) << unwanted;
}

// ---- Version record ---------------------------------------------------------------------------

TEST_F(ResourceTest, VersionRecord)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(g_programPath.c_str(), &handle);
    ASSERT_NE(0u, size);
    // VerQueryValue hands out pointers into this buffer, so it must stay alive and unchanged while
    // the values below are in use.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(g_programPath.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void**)&fixed, &length));
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS); // 1.0
    EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS); // .0.1
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwProductVersionLS);
    EXPECT_EQ((DWORD)VFT_APP, fixed->dwFileType);
    EXPECT_EQ((DWORD)VOS__WINDOWS32, fixed->dwFileOS);
    // Only flags whose mask bit is set are valid, so the others are left out of the comparison.
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask);

    WORD* translation = NULL;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void**)&translation, &length));
    // Four bytes are one language and code page pair: 0x0410 and 0x04B0 (1200, UTF-16). Written as
    // hex digits, the pair is the "041004b0" in the string paths below.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0410, translation[0]);
    EXPECT_EQ(0x04B0, translation[1]);

    const struct {
        const char* name;
        const char* value; // NULL: present, wording free
    } fields[] = {
        {"Comments", ""},
        {"CompanyName", ""},
        {"FileDescription", "Lemvoc Application by Quirimel"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Lemvoc"},
        {"LegalCopyright", NULL},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Lemvoc"},
        {"PrivateBuild", ""},
        {"ProductName", "Voltaro Applicazione"},
        {"ProductVersion", "1, 0, 0, 1"},
        {"SpecialBuild", ""},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        std::string path = std::string("\\StringFileInfo\\041004b0\\") + field.name;
        char* value = NULL;
        // Value and length are reset for every field, so a failed query cannot pass with what the
        // previous field left behind.
        length = 0;
        bool found = VerQueryValueA(info.data(), path.c_str(), (void**)&value, &length) != FALSE;
        if (field.value == NULL) {
            ASSERT_TRUE(found);
            // The length counts the terminator, so more than 1 means that there is some text.
            EXPECT_GT(length, 1u);
        } else if (field.value[0] == '\0') {
            // An empty value: present, or reported absent by a VerQueryValue that skips empty ones.
            EXPECT_TRUE(!found || length <= 1 || value[0] == '\0') << value;
        } else {
            ASSERT_TRUE(found);
            EXPECT_STREQ(field.value, value);
        }
    }
    // The version resource itself is Italian too.
    EXPECT_NE(nullptr, FindResourceExA(s_module, RT_VERSION, MAKEINTRESOURCEA(1), kItalian));
}

} // namespace

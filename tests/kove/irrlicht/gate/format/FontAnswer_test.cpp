// A font in the probe's answer against plain Irrlicht in the same program: a picture font
// and an XML font written here are read by Irrlicht's font reader (as the probe reads
// them, its textures keeping their pixels), answered, encoded, decoded and built over
// another null device; the built font must measure every character and text, and draw
// every text (through the null driver's picture draws, which this program replaces to
// watch them), exactly as Irrlicht's font does, over the same pixels. Fonts Irrlicht
// cannot measure or draw safely, every cut of an XML font, and damaged answers are
// refused with their reason.
#include "kove/irrlicht/gate/format/FontAnswer.h"

#include <gtest/gtest.h>
#include <irrlicht.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "IrrlichtFixtures.h"
#include "TempFolder.h"
#include "kove/irrlicht/gate/engine/FontBuilding.h"
#include "kove/irrlicht/gate/engine/FontDecoding.h"
#include "kove/irrlicht/gate/probe/FontExtraction.h"

namespace kove::test {

// Every picture the null driver is asked to draw, as text.
std::vector<std::string>& Draws() {
    static std::vector<std::string> draws;
    return draws;
}

// The null driver's draw of a part of a picture
// (CNullDriver::draw2DImage(texture, position, source, clip, colour, alpha)), replaced
// by this program's own, which the sprite banks of both fonts reach through the driver.
void RecordDraw(void* driver, const irr::video::ITexture* texture, const irr::core::position2di& at, const irr::core::recti& source, const irr::core::recti* clip, irr::video::SColor colour, bool useAlpha) __asm__(
    "_ZN3irr5video11CNullDriver11draw2DImageEPKNS0_8ITextureERKNS_4core8vector2dIiEERKNS5_4rectIiEEPSC_"
    "NS0_6SColorEb");

void RecordDraw(void*, const irr::video::ITexture* texture, const irr::core::position2di& at,
                const irr::core::recti& source, const irr::core::recti* clip, irr::video::SColor colour,
                bool useAlpha) {
    std::ostringstream out;
    out << (texture ? texture->getName().getPath().c_str() : "(none)") << " at " << at.X << ',' << at.Y
        << " from " << source.UpperLeftCorner.X << ',' << source.UpperLeftCorner.Y << ','
        << source.LowerRightCorner.X << ',' << source.LowerRightCorner.Y;
    if (clip)
        out << " clipped " << clip->UpperLeftCorner.X << ',' << clip->UpperLeftCorner.Y << ','
            << clip->LowerRightCorner.X << ',' << clip->LowerRightCorner.Y;
    out << " colour " << std::hex << colour.color << " alpha " << useAlpha;
    Draws().push_back(out.str());
}

namespace {

using irr::core::recti;
using irr::core::stringw;

// A null device that logs nothing, its textures 32-bit as the engine's and the probe's.
class CNullDevice {
public:
    CNullDevice() {
        irr::SIrrlichtCreationParameters parameters;
        parameters.DriverType = irr::video::EDT_NULL;
        parameters.LoggingLevel = irr::ELL_NONE;
        device_ = irr::createDeviceEx(parameters);
        device_->getVideoDriver()->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
    }
    ~CNullDevice() { device_->drop(); }
    CNullDevice(const CNullDevice&) = delete;
    CNullDevice& operator=(const CNullDevice&) = delete;

    irr::gui::IGUIEnvironment* Gui() const { return device_->getGUIEnvironment(); }

private:
    irr::IrrlichtDevice* device_;
};

// An uncompressed 32-bit TGA, rows top first, of A8R8G8B8 pixels.
std::string Tga32(int width, int height, const std::vector<std::uint32_t>& pixels) {
    Bytes out;
    out.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0);
    out.U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(32).U8(0x28);
    for (std::uint32_t pixel : pixels)
        out.U32(pixel);
    return out.data;
}

// Glyph pixels: opaque, green, never one of the markers' colours.
std::uint32_t Ink(int x, int y) {
    return 0xff00ff00u | static_cast<std::uint32_t>((x * 37 + y * 11) & 0xff);
}

// A picture font of 20 characters from ' ': two rows of glyphs of several widths, 10 and
// 13 pixels high, each between a top-left marker (red, as pixel 0,0) and a lower-right
// marker (blue, as pixel 1,0) on a background of pixel 2,0's colour.
std::string PictureFontBytes() {
    const int width = 128, height = 32;
    const std::uint32_t topLeft = 0xffff0000u, lowerRight = 0xff0000ffu, background = 0xff000000u;
    std::vector<std::uint32_t> pixels(width * height, background);
    for (int glyph = 0; glyph < 20; ++glyph) {
        const int left = 12 * (glyph % 10), top = 16 * (glyph / 10);
        const int right = left + 3 + glyph % 5, bottom = top + (glyph < 10 ? 10 : 13);
        for (int y = top + 1; y < bottom; ++y)
            for (int x = left + 1; x < right; ++x)
                pixels[y * width + x] = Ink(x, y);
        pixels[top * width + left] = topLeft;
        pixels[bottom * width + right] = lowerRight;
    }
    pixels[1] = lowerRight;
    pixels[2] = background;
    return Tga32(width, height, pixels);
}

// A sheet of glyph pixels; its pixel 0,0 is the colour key when the font says so.
std::string SheetBytes(std::uint32_t key) {
    std::vector<std::uint32_t> pixels(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[y * 32 + x] = (x + y) % 3 == 0 ? key : Ink(x, y);
    pixels[0] = key;
    return Tga32(32, 16, pixels);
}

std::string XmlFont(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<font type=\"bitmap\">\n" + body + "</font>\n";
}

// An XML font over two sheets, one colour-keyed: glyphs with underhang and overhang, on
// either sheet, for character 0 (an empty character), a line break, a byte past 127, and
// a second entry for 'a' that Irrlicht keeps unmapped.
std::string XmlFontBytes() {
    return XmlFont(
        "<Texture index=\"0\" filename=\"sheet.tga\" hasAlpha=\"false\" />\n"
        "<Texture index=\"1\" filename=\"alpha.tga\" hasAlpha=\"true\" />\n"
        "<c c=\" \" r=\"0,0,5,9\" />\n"
        "<c c=\"a\" r=\"5,0,11,9\" u=\"-1\" o=\"2\" />\n"
        "<c c=\"b\" r=\"11,0,18,10\" i=\"1\" u=\"1\" />\n"
        "<c c=\"\" r=\"18,0,20,9\" o=\"-3\" />\n"
        "<c c=\"\n\" r=\"20,0,23,9\" u=\"2\" o=\"1\" />\n"
        "<c c=\"\xe9\" r=\"23,0,27,9\" />\n"
        "<c c=\"a\" r=\"0,0,1,1\" />\n"
        "<c c=\"~\" r=\"27,2,30,14\" o=\"4\" u=\"-2\" i=\"1\" />\n");
}

// The texts drawn and measured: line breaks of every kind, invisible spaces, a character
// past a byte, and a character 0 inside the text (which ends it for measuring, not for
// drawing).
std::vector<stringw> Texts() {
    std::vector<stringw> texts = {L"", L"a", L" ab ~", L"ab\ncd", L"a\r\nb\rc\n\n", L"\xe9~!#\x100"};
    stringw withZero(L"a");
    withZero.append(L'\0');
    withZero.append(L"b ~");
    texts.push_back(withZero);
    return texts;
}

// What the font draws of each text in a box, centred each way, clipped each way.
std::vector<std::string> DrawnBy(irr::gui::IGUIFont* font) {
    const recti box(10, 20, 200, 80);
    const std::vector<std::optional<recti>> clips = {std::nullopt, recti(0, 0, 15, 25),
                                                     recti(500, 500, 600, 600)};
    Draws().clear();
    for (const stringw& text : Texts())
        for (int centring = 0; centring < 4; ++centring)
            for (const std::optional<recti>& clip : clips) {
                Draws().push_back("draw");
                font->draw(text, box, irr::video::SColor(0xff102030), (centring & 1) != 0,
                           (centring & 2) != 0, clip ? &*clip : nullptr);
            }
    return Draws();
}

// Every character's and text's measures, as the fonts answer them.
void ExpectSameMeasures(irr::gui::IGUIFont* irrlicht, irr::gui::IGUIFont* built) {
    auto* irrlichtBitmap = static_cast<irr::gui::IGUIFontBitmap*>(irrlicht);
    auto* builtBitmap = static_cast<irr::gui::IGUIFontBitmap*>(built);
    EXPECT_EQ(built->getKerningHeight(), irrlicht->getKerningHeight());
    EXPECT_EQ(built->getKerningWidth(), irrlicht->getKerningWidth());
    std::vector<wchar_t> characters;
    for (wchar_t c = 0; c < 256; ++c)
        characters.push_back(c);
    characters.push_back(0x100);  // past the bytes, unmapped in both fonts
    characters.push_back(0x2000);
    for (wchar_t c : characters) {
        SCOPED_TRACE(testing::Message() << "character " << static_cast<int>(c));
        const wchar_t text[2] = {c, 0};
        EXPECT_EQ(built->getDimension(text), irrlicht->getDimension(text));
        EXPECT_EQ(builtBitmap->getSpriteNoFromChar(&c), irrlichtBitmap->getSpriteNoFromChar(&c));
        EXPECT_EQ(built->getKerningWidth(&c), irrlicht->getKerningWidth(&c));
        for (wchar_t previous : characters)
            ASSERT_EQ(built->getKerningWidth(&c, &previous), irrlicht->getKerningWidth(&c, &previous))
                << "after " << static_cast<int>(previous);
        for (int x = -2; x < 20; ++x)
            EXPECT_EQ(built->getCharacterFromPos(text, x), irrlicht->getCharacterFromPos(text, x))
                << "at " << x;
    }
    for (const stringw& text : Texts()) {
        SCOPED_TRACE(testing::Message() << "text of " << text.size() << " characters");
        EXPECT_EQ(built->getDimension(text.c_str()), irrlicht->getDimension(text.c_str()));
        for (int x = -2; x < 60; ++x)
            EXPECT_EQ(built->getCharacterFromPos(text.c_str(), x),
                      irrlicht->getCharacterFromPos(text.c_str(), x))
                << "at " << x;
    }
}

std::vector<std::uint32_t> PixelsOf(irr::video::ITexture* texture) {
    const irr::core::dimension2du size = texture->getSize();
    std::vector<std::uint32_t> pixels(size.Width * size.Height);
    const auto* bytes = static_cast<const unsigned char*>(texture->lock(irr::video::ETLM_READ_ONLY));
    if (!bytes) return {};
    for (irr::u32 y = 0; y < size.Height; ++y)
        std::memcpy(&pixels[y * size.Width], bytes + y * texture->getPitch(), size.Width * 4);
    texture->unlock();
    return pixels;
}

// The banks' textures: the same names, sizes and pixels, place by place.
void ExpectSamePictures(irr::gui::IGUIFont* irrlicht, irr::gui::IGUIFont* built) {
    irr::gui::IGUISpriteBank* irrlichtBank =
        static_cast<irr::gui::IGUIFontBitmap*>(irrlicht)->getSpriteBank();
    irr::gui::IGUISpriteBank* builtBank = static_cast<irr::gui::IGUIFontBitmap*>(built)->getSpriteBank();
    ASSERT_EQ(builtBank->getTextureCount(), irrlichtBank->getTextureCount());
    for (irr::u32 i = 0; i < irrlichtBank->getTextureCount(); ++i) {
        irr::video::ITexture* expected = irrlichtBank->getTexture(i);
        irr::video::ITexture* got = builtBank->getTexture(i);
        ASSERT_EQ(got == nullptr, expected == nullptr) << "texture " << i;
        if (!expected) continue;
        EXPECT_STREQ(got->getName().getPath().c_str(), expected->getName().getPath().c_str());
        EXPECT_EQ(got->getSize(), expected->getSize());
        EXPECT_EQ(got->getColorFormat(), irr::video::ECF_A8R8G8B8);
        EXPECT_EQ(PixelsOf(got), PixelsOf(expected)) << "texture " << i;
    }
}

// The answer's bytes as the probe would send them, decoded and checked.
bool RoundTrip(const SFontAnswer& answer, SFontAnswer& decoded, std::string& reason) {
    CAnswerWriter writer;
    EncodeFont(answer, writer);
    CAnswerReader reader(writer.Bytes().data(), writer.Bytes().size());
    if (DecodeFont(reader, decoded)) return true;
    reason = reader.Reason();
    return false;
}

class FontAnswerTest : public testing::Test {
protected:
    // Irrlicht's font of the file in the probe's device.
    irr::gui::IGUIFont* ReadFont(const std::string& name) {
        return probe_.Gui()->getFont(folder_.Path(name).c_str());
    }

    // The engine's font built from the answer for Irrlicht's font; null with a failure
    // when any step refuses it.
    irr::gui::IGUIFont* Answered(irr::gui::IGUIFont* irrlicht) {
        SFontAnswer answer, decoded;
        std::string reason;
        EXPECT_TRUE(ExtractFont(irrlicht, answer, reason)) << reason;
        EXPECT_TRUE(RoundTrip(answer, decoded, reason)) << reason;
        irr::gui::IGUIFont* built = BuildFont(engine_.Gui(), decoded, reason);
        EXPECT_NE(built, nullptr) << reason;
        return built;
    }

    TempFolder folder_;
    CNullDevice probe_;
    CNullDevice engine_;
};

TEST_F(FontAnswerTest, BuiltFontsMeasureAndDrawAsIrrlichtsOverTheSamePictures) {
    folder_.Write("picture.tga", PictureFontBytes());
    folder_.Write("sheet.tga", SheetBytes(0xff203040u));
    folder_.Write("alpha.tga", SheetBytes(0x80405060u));
    folder_.Write("font.xml", XmlFontBytes());
    struct SCase {
        const char* what;
        const char* file;
        int kerningWidth, kerningHeight;
    };
    for (const SCase& c :
         {SCase{"a picture font", "picture.tga", 0, 0}, SCase{"an XML font", "font.xml", 0, 0},
          SCase{"an XML font with kerning", "font.xml", -3, 2}}) {
        SCOPED_TRACE(c.what);
        irr::gui::IGUIFont* irrlicht = ReadFont(c.file);
        ASSERT_NE(irrlicht, nullptr);
        irrlicht->setKerningWidth(c.kerningWidth);
        irrlicht->setKerningHeight(c.kerningHeight);
        irr::gui::IGUIFont* built = Answered(irrlicht);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->getType(), irr::gui::EGFT_BITMAP);
        ExpectSameMeasures(irrlicht, built);
        const std::vector<std::string> expected = DrawnBy(irrlicht);
        EXPECT_GT(expected.size(), Texts().size() * 12 + 20) << "the fonts draw glyphs";
        EXPECT_EQ(DrawnBy(built), expected);
        ExpectSamePictures(irrlicht, built);
        built->drop();
    }
}

TEST_F(FontAnswerTest, ColourKeyAndMarkersAreInTheBuiltPictures) {
    folder_.Write("picture.tga", PictureFontBytes());
    folder_.Write("sheet.tga", SheetBytes(0xff203040u));
    folder_.Write("alpha.tga", SheetBytes(0x80405060u));
    folder_.Write("font.xml", XmlFontBytes());
    irr::gui::IGUIFont* picture = Answered(ReadFont("picture.tga"));
    irr::gui::IGUIFont* xml = Answered(ReadFont("font.xml"));
    ASSERT_TRUE(picture && xml);
    // The markers and the background are cleared; glyph pixels stay.
    const std::vector<std::uint32_t> glyphs =
        PixelsOf(static_cast<irr::gui::IGUIFontBitmap*>(picture)->getSpriteBank()->getTexture(0));
    ASSERT_EQ(glyphs.size(), 128u * 32u);
    EXPECT_EQ(glyphs[0], 0u);
    EXPECT_EQ(glyphs[1], 0u);
    EXPECT_EQ(glyphs[10 * 128 + 3], 0u) << "the first glyph's lower-right marker";
    EXPECT_EQ(glyphs[1 * 128 + 1], Ink(1, 1));
    // The key colour of the keyed sheet is transparent; the other sheet keeps its alpha.
    irr::gui::IGUISpriteBank* bank = static_cast<irr::gui::IGUIFontBitmap*>(xml)->getSpriteBank();
    const std::vector<std::uint32_t> keyed = PixelsOf(bank->getTexture(0));
    const std::vector<std::uint32_t> alpha = PixelsOf(bank->getTexture(1));
    ASSERT_EQ(keyed.size(), 32u * 16u);
    ASSERT_EQ(alpha.size(), 32u * 16u);
    EXPECT_EQ(keyed[0] >> 24, 0u);
    EXPECT_EQ(keyed[3] >> 24, 0u);
    EXPECT_EQ(keyed[1], Ink(1, 0));
    EXPECT_EQ(alpha[0], 0x80405060u);
    picture->drop();
    xml->drop();
}

// Irrlicht's font readers make their textures without mip maps and give the driver's flag
// back; so does a build, whichever way the flag stood: every texture made after a font
// keeps the program's choice.
TEST_F(FontAnswerTest, BuildingAFontLeavesTheDriversMipMapFlagAsItWas) {
    folder_.Write("picture.tga", PictureFontBytes());
    SFontAnswer answer, decoded;
    std::string reason;
    ASSERT_TRUE(ExtractFont(ReadFont("picture.tga"), answer, reason)) << reason;
    ASSERT_TRUE(RoundTrip(answer, decoded, reason)) << reason;
    ASSERT_EQ(decoded.pictures.size(), 1u);
    irr::video::IVideoDriver* driver = engine_.Gui()->getVideoDriver();
    for (const bool mipMaps : {true, false}) {
        SCOPED_TRACE(mipMaps ? "mip maps on" : "mip maps off");
        // A picture of a new name each time, so that each build makes its texture.
        decoded.pictures[0].name = mipMaps ? "on.tga" : "off.tga";
        driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
        irr::gui::IGUIFont* built = BuildFont(engine_.Gui(), decoded, reason);
        ASSERT_NE(built, nullptr) << reason;
        EXPECT_NE(driver->findTexture(decoded.pictures[0].name.c_str()), nullptr);
        EXPECT_EQ(driver->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS), mipMaps);
        built->drop();
    }
}

TEST_F(FontAnswerTest, FontsIrrlichtCannotUseSafelyAreRefused) {
    folder_.Write("sheet.tga", SheetBytes(0xff203040u));
    struct SCase {
        const char* what;
        std::string xml;
        const char* refusedFor;  // empty: builds
        bool byExtract;
    };
    const std::string sheet = "<Texture index=\"0\" filename=\"sheet.tga\" hasAlpha=\"true\" />\n";
    const std::vector<SCase> cases = {
        {"a font without characters", XmlFont(sheet), "the font has no characters", true},
        {"a glyph on a sheet the font does not have",
         XmlFont(sheet + "<c c=\"a\" r=\"0,0,4,4\" i=\"3\" />\n"), "names a texture it does not have", false},
        {"a glyph on sheet -1", XmlFont(sheet + "<c c=\"a\" r=\"0,0,4,4\" i=\"-1\" />\n"),
         "names a texture it does not have", false},
        // Irrlicht's font draws nothing without a texture, but its sprite bank's
        // draw2DSprite reads the texture of any frame through its empty array.
        {"glyphs without sheets", XmlFont("<c c=\"a\" r=\"0,0,4,4\" i=\"3\" />\n"),
         "names a texture it does not have", false},
        {"glyphs of sheet 0 without sheets", XmlFont("<c c=\"a\" r=\"0,0,4,4\" />\n"),
         "names a texture it does not have", false},
        {"a sheet in its second place",
         XmlFont("<Texture index=\"1\" filename=\"sheet.tga\" hasAlpha=\"true\" />\n"
                 "<c c=\"a\" r=\"0,0,4,4\" i=\"1\" />\n<c c=\"b\" r=\"4,0,8,4\" />\n"),
         "", false},
        // Sums past 32 bits wrap in Irrlicht's font; the built font's must too, defined.
        {"glyphs as wide as 32 bits hold",
         XmlFont(sheet + "<c c=\" \" r=\"0,0,2000000000,4\" o=\"2000000000\" />\n"
                         "<c c=\"a\" r=\"0,0,4,2000000000\" u=\"-2000000000\" o=\"-2000000000\" />\n"),
         "", false},
    };
    int file = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "font" + std::to_string(file++) + ".xml";
        folder_.Write(name, c.xml);
        irr::gui::IGUIFont* irrlicht = ReadFont(name);
        ASSERT_NE(irrlicht, nullptr) << "Irrlicht reads it";
        SFontAnswer answer, decoded;
        std::string reason;
        const bool extracted = ExtractFont(irrlicht, answer, reason);
        EXPECT_EQ(extracted, !c.byExtract) << reason;
        if (!extracted) {
            EXPECT_NE(reason.find(c.refusedFor), std::string::npos) << reason;
            continue;
        }
        const bool decodes = RoundTrip(answer, decoded, reason);
        EXPECT_EQ(decodes, *c.refusedFor == '\0') << reason;
        if (!decodes) {
            EXPECT_NE(reason.find(c.refusedFor), std::string::npos) << reason;
            continue;
        }
        irr::gui::IGUIFont* built = BuildFont(engine_.Gui(), decoded, reason);
        ASSERT_NE(built, nullptr) << reason;
        ExpectSameMeasures(irrlicht, built);
        EXPECT_EQ(DrawnBy(built), DrawnBy(irrlicht));
        ExpectSamePictures(irrlicht, built);
        built->drop();
    }
}

bool WriteAll(int descriptor, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// In a child process: reads the fonts from the first given on, as the probe reads them,
// and writes for each its index and answer (empty when refused), until one crashes it.
[[noreturn]] void AnswerInTurn(irr::gui::IGUIEnvironment* probe, const std::vector<std::string>& paths,
                               std::size_t first, int descriptor) {
    // A read that crashes ends the child at once, with no core or report to write.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, [](int) { _exit(3); });
    for (std::size_t i = first; i < paths.size(); ++i) {
        irr::gui::IGUIFont* font = probe->getFont(paths[i].c_str());
        SFontAnswer answer;
        std::string reason;
        CAnswerWriter writer;
        if (font && ExtractFont(font, answer, reason)) EncodeFont(answer, writer);
        CAnswerWriter frame;
        frame.Put(static_cast<std::uint64_t>(i));
        frame.PutString(writer.Bytes());
        if (!WriteAll(descriptor, frame.Bytes())) _exit(2);
    }
    _exit(0);
}

// The answers the probe gives for font files, read by the environment's Irrlicht in
// processes of their own: nothing for a font refused or whose read crashed. A new
// process takes over after the one a read crashed.
std::vector<std::optional<std::string>> ProbeAnswersFor(irr::gui::IGUIEnvironment* probe,
                                                        const std::vector<std::string>& paths) {
    std::vector<std::optional<std::string>> answers(paths.size());
    for (std::size_t next = 0; next < paths.size();) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return {};
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            AnswerInTurn(probe, paths, next, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        std::string bytes;
        char buffer[65536];
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(got));
        close(pipeEnds[0]);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return {};
        CAnswerReader frames(bytes.data(), bytes.size());
        std::uint64_t index = 0;
        std::string answer;
        while (frames.Left() > 0 && frames.Get(index) && frames.GetString(answer, bytes.size()) &&
               index < paths.size()) {
            if (!answer.empty()) answers[index] = answer;
            next = static_cast<std::size_t>(index) + 1;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        ++next;  // the font read when the child ended crashed it
    }
    return answers;
}

// Irrlicht's XML reader reads a cut font past its end, so what a cut yields depends on the
// bytes that lie there (a cut inside an element's attributes gives a glyph of an empty
// rectangle, a font of height 0, or no glyph at all): each answer is refused, or builds
// a font that measures as its answer says and draws safely. The whole font builds.
TEST_F(FontAnswerTest, EveryCutOfAnXmlFontIsRefusedOrSafeToBuild) {
    const std::string whole = XmlFont(
        "<Texture index=\"0\" filename=\"glyphs.tga\" hasAlpha=\"true\" />\n"
        "<c c=\" \" r=\"0,0,6,10\" />\n<c c=\"a\" r=\"6,0,12,10\" />\n<c c=\"b\" r=\"12,0,18,10\" />\n"
        "<c c=\"c\" r=\"18,0,24,10\" o=\"1\" />\n<c c=\"d\" r=\"24,0,30,10\" u=\"-1\" />\n");
    ASSERT_GT(whole.size(), 156u);
    folder_.Write("glyphs.tga", TgaBytes(32, 16, 255, 255, 255));
    std::vector<std::string> paths;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        paths.push_back(folder_.Path("cut" + std::to_string(cut) + ".xml"));
        WriteFile(paths.back(), whole.substr(0, cut));
    }
    const std::vector<std::optional<std::string>> answers = ProbeAnswersFor(probe_.Gui(), paths);
    ASSERT_EQ(answers.size(), paths.size());
    bool wholeBuilt = false;
    for (std::size_t cut = 0; cut < answers.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        if (!answers[cut]) continue;
        CAnswerReader reader(answers[cut]->data(), answers[cut]->size());
        SFontAnswer answer;
        if (!DecodeFont(reader, answer)) continue;
        std::string reason;
        irr::gui::IGUIFont* font = BuildFont(engine_.Gui(), answer, reason);
        ASSERT_NE(font, nullptr) << reason;
        if (cut == whole.size()) {
            wholeBuilt = true;
            EXPECT_EQ(answer.maxHeight, 10);
        }
        std::vector<wchar_t> everyByte;
        for (wchar_t c = 1; c < 256; ++c)
            everyByte.push_back(c);
        everyByte.push_back(0);
        const stringw text(everyByte.data());
        EXPECT_EQ(font->getDimension(L"a").Height, static_cast<irr::u32>(answer.maxHeight));
        font->getDimension(text.c_str());
        font->draw(text + L"\n" + text, recti(0, 0, 100, 100), irr::video::SColor(0xffffffff), true, true);
        font->drop();
    }
    EXPECT_TRUE(wholeBuilt);
}

// The smallest whole answer: no pictures, one texture place (empty), one rectangle and one
// sprite every glyph draws.
SFontAnswer SmallestAnswer() {
    SFontAnswer font;
    font.textures = {-1};
    font.rectangles = {{0, 0, 4, 8}};
    font.sprites = {{0, {irr::gui::SGUISpriteFrame{0, 0}}}};
    font.maxHeight = 8;
    return font;
}

TEST_F(FontAnswerTest, DamagedAnswersAreRefusedWithTheirReason) {
    struct SStructCase {
        const char* what;
        std::function<void(SFontAnswer&)> damage;
        const char* reason;
    };
    const std::vector<SStructCase> structCases = {
        {"a texture past the pictures", [](SFontAnswer& f) { f.textures = {0}; },
         "names a picture it does not have"},
        {"a texture before the pictures", [](SFontAnswer& f) { f.textures = {-2}; },
         "names a picture it does not have"},
        {"a frame past the rectangles", [](SFontAnswer& f) { f.sprites[0].frames[0].rectNumber = 1; },
         "names a rectangle it does not have"},
        {"a frame past the textures", [](SFontAnswer& f) { f.sprites[0].frames[0].textureNumber = 1; },
         "names a texture it does not have"},
        {"a textureless font naming texture 0xFFFFFFFF",
         [](SFontAnswer& f) {
             f.textures.clear();
             f.sprites[0].frames[0].textureNumber = 0xFFFFFFFFu;
         },
         "names a texture it does not have"},
        {"a textureless font naming texture 0", [](SFontAnswer& f) { f.textures.clear(); },
         "names a texture it does not have"},
        {"a glyph past the sprites", [](SFontAnswer& f) { f.glyphs['a'].sprite = 1; },
         "names a sprite it does not have"},
        {"a glyph of character 0 past the sprites", [](SFontAnswer& f) { f.glyphs[0].sprite = 0xffffffffu; },
         "names a sprite it does not have"},
        {"a negative line height", [](SFontAnswer& f) { f.maxHeight = -1; }, "line height is negative"},
        {"a picture short of its pixels",
         [](SFontAnswer& f) {
             f.pictures = {SPictureAnswer{"p", 2, 2, {1, 2, 3}}};
             f.textures = {0};
         },
         ""},
    };
    for (const SStructCase& c : structCases) {
        SCOPED_TRACE(c.what);
        SFontAnswer font = SmallestAnswer(), decoded;
        c.damage(font);
        std::string reason;
        EXPECT_FALSE(RoundTrip(font, decoded, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // The bytes of the smallest answer: pictures at 0, textures at 8, rectangles at 20,
    // sprites at 44, the sprite's frames at 56, glyphs at 72.
    CAnswerWriter writer;
    EncodeFont(SmallestAnswer(), writer);
    const std::string whole = writer.Bytes();
    ASSERT_EQ(whole.size(), 72u + 256u * 16u + 12u);
    struct SByteCase {
        const char* what;
        std::size_t offset;
        std::uint64_t count;
        const char* reason;
    };
    const char* const mayHold = "counts more than it may hold";
    const char* const bytesHold = "counts more than its bytes hold";
    const std::vector<SByteCase> byteCases = {
        {"pictures past the limit", 0, 1ull << 40, mayHold},
        {"pictures past the bytes", 0, 4000, bytesHold},
        {"a picture of bytes that are none", 0, 1, ""},
        {"textures past the limit", 8, 5000, mayHold},
        {"textures past the bytes", 8, 4000, bytesHold},
        {"rectangles past the limit", 20, (1ull << 20) + 1, mayHold},
        {"rectangles past the bytes", 20, 300, bytesHold},
        {"sprites past the limit", 44, (1ull << 20) + 1, mayHold},
        {"sprites past the bytes", 44, 400, bytesHold},
        {"frames past the limit", 56, 70000, mayHold},
        {"frames past the bytes", 56, 600, bytesHold},
        {"a count of 2^64 - 1", 20, ~0ull, mayHold},
    };
    for (const SByteCase& c : byteCases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        std::memcpy(&bytes[c.offset], &c.count, sizeof c.count);
        CAnswerReader reader(bytes.data(), bytes.size());
        SFontAnswer font;
        EXPECT_FALSE(DecodeFont(reader, font));
        EXPECT_FALSE(reader.Reason().empty());
        EXPECT_NE(reader.Reason().find(c.reason), std::string::npos) << reader.Reason();
    }
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        CAnswerReader reader(whole.data(), cut);
        SFontAnswer font;
        EXPECT_FALSE(DecodeFont(reader, font)) << "cut at " << cut;
        EXPECT_FALSE(reader.Reason().empty()) << "cut at " << cut;
    }
    CAnswerReader reader(whole.data(), whole.size());
    SFontAnswer font;
    EXPECT_TRUE(DecodeFont(reader, font)) << reader.Reason();
}

}  // namespace
}  // namespace kove::test

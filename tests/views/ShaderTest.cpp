// The picture filter program on Mesa: it builds, and what it draws of one texel
// is what its formula says; failed builds leave no program and say why.

#include "Shader.h"
#include "TextureLib.h"
#include "views/ShaderTestContext.h"

#include <algorithm>
#include <cmath>

using namespace shader_test;

namespace {

// The path is joined at compile time, so KALVO_TEST_DATA has to be a string literal; only the name
// is added at run time.
QString ShaderFile(const char* name) { return QStringLiteral(KALVO_TEST_DATA "/shader/") + name; }

// SetUp only makes the context current, so a test that draws has to call Target first. A TShader
// local to a test is destroyed before TearDown gives the context up.
class Shader : public TShaderGLTarget {};

// One texel drawn over the whole target through the filter, blending off, so
// the target holds exactly what the program wrote.
struct TFilterCase {
    const char* name;
    // Red, green, blue and alpha as bytes, 0 to 255; the members below are fractions, with 1 as
    // full scale.
    std::array<int, 4> texel;
    float contrast, brightness, alpha;
    bool invert;
    std::array<float, 3> average;
    std::array<float, 3> filter;
};

// The filter's formula, as bytes.
TRgba Expected(const TFilterCase& c)
{
    // Example: red 180 with average 0.3, contrast 0.5 and brightness -0.05 gives (0.7059 - 0.3) *
    // 1.5 + 0.3 - 0.05 = 0.8588, which is byte 219.
    TRgba out{};
    for (size_t k = 0; k < 3; ++k) {
        const double t = c.texel[k] / 255.0;
        const double m = c.average[k];
        // Contrast stretches the distance from the average and brightness shifts the result. At
        // contrast -1 the texel drops out: average 0.3 and brightness 0.1 give 0.4, byte 102.
        const double v = (t - m) * (1 + c.contrast) + m + c.brightness;
        // Inversion comes after contrast and brightness but before the clamp, so a v above 1 turns
        // negative here and ends as 0.
        const double colour = c.filter[k] * (c.invert ? 1 - v : v);
        out[k] = int(std::lround(std::clamp(colour, 0.0, 1.0) * 255));
    }
    // The texel's alpha only decides whether it stays: 229 / 255 = 0.898 gives 0, 230 / 255 =
    // 0.902 passes. A texel that stays gets the case's alpha, not its own.
    out[3] = c.texel[3] / 255.0 > 0.9 ? int(std::lround(std::clamp(double(c.alpha), 0.0, 1.0) * 255)) : 0;
    return out;
}

void DrawTexel(quint32 texture)
{
    // The corners are clip coordinates: they cover the target only under the identity matrices
    // that Target sets when it is given no unitsPerPixel. The program must already be in use.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
}

quint32 TexelTexture(const std::array<int, 4>& texel)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(texel[0]), static_cast<unsigned char>(texel[1]),
                                    static_cast<unsigned char>(texel[2]), static_cast<unsigned char>(texel[3])};
    // The caller owns the texture and frees it with DeleteTexture.
    return CreateTexture(1, 1, KTextureFormatRGBA, bytes);
}

GLint ProgramInUse()
{
    // No program is named -1, so a query that writes nothing cannot pass for 0, no program in use.
    GLint program = -1;
    glGetIntegerv(0x8B8D /* GL_CURRENT_PROGRAM */, &program);
    return program;
}

} // namespace

TEST_F(Shader, BuiltInFilterBuildsOnMesa)
{
    TShader shader;
    ASSERT_TRUE(shader.HasEntryPoints());
    shader.CreateTextureShader();
    EXPECT_NE(shader.ProgId, 0u);
    EXPECT_EQ(shader.FSCompileError, "");
    EXPECT_EQ(shader.VSCompileError, "");
    EXPECT_EQ(shader.LinkError, "");
    EXPECT_EQ(shader.BuildError(), "");
    // GLSL lets nothing but comments and blanks stand before the version directive, so it has to
    // be the first line of each source.
    EXPECT_EQ(TShader::TextureFragmentSource().first(), "#version 120");
    EXPECT_EQ(TShader::TextureVertexSource().first(), "#version 120");
    shader.ShaderBegin();
    EXPECT_EQ(ProgramInUse(), GLint(shader.ProgId));
    shader.ShaderEnd();
    EXPECT_EQ(ProgramInUse(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Shader, TexelsFollowTheFormula)
{
    Target(4, 4);
    TShader shader;
    shader.CreateTextureShader();
    ASSERT_NE(shader.ProgId, 0u);
    // Blending would scale the colour by alpha, and the rows with alpha 0 still compare their
    // colour channels.
    glDisable(GL_BLEND);
    // The average differs in each channel, so channels passed in the wrong order would show.
    const std::array<float, 3> grey{0.5f, 0.5f, 0.5f}, average{0.3f, 0.45f, 0.6f};
    const std::array<float, 3> white{1, 1, 1}, red{1, 0, 0}, green{0, 1, 0};
    // The last row traced in green: (0.392 - 0.45) * 1.25 + 0.45 + 0.1 = 0.478, inverted 0.522,
    // byte 133; the filter makes red and blue 0, and alpha 0.5 becomes 128.
    const TFilterCase cases[] = {
        {"identity", {200, 100, 50, 255}, 0, 0, 1, false, grey, white},
        {"identity, other average", {200, 100, 50, 255}, 0, 0, 1, false, average, white},
        {"invert", {200, 100, 50, 255}, 0, 0, 1, true, average, white},
        {"contrast -1 gives the average plus the brightness", {200, 100, 50, 255}, -1, 0.1f, 1, false, average,
         white},
        {"contrast and brightness about the average", {180, 90, 30, 255}, 0.5f, -0.05f, 1, false, average, white},
        {"alpha key: a texel at alpha 229 vanishes", {200, 100, 50, 229}, 0, 0, 1, false, grey, white},
        {"alpha key: a keyed texel vanishes", {200, 100, 50, 0}, 0, 0, 1, false, grey, white},
        {"alpha key: a texel at alpha 230 stays", {200, 100, 50, 230}, 0, 0, 1, false, grey, white},
        {"MasterAlpha 128", {200, 100, 50, 255}, 0, 0, 128 / 256.0f, false, average, white},
        {"red colouring of a reference picture", {200, 100, 50, 255}, 0.25f, 0.1f, 1, true, average, red},
        {"green colouring of an overlay", {200, 100, 50, 255}, 0.25f, 0.1f, 128 / 256.0f, true, average, green},
    };
    for (const TFilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const quint32 texture = TexelTexture(c.texel);
        ASSERT_NE(texture, 0u);
        // Without this a draw that wrote nothing would leave the pixels of the case before.
        Clear();
        shader.TextureShaderBegin(c.contrast, c.brightness, c.alpha, c.invert);
        shader.ShaderParamAverageLuminance(c.average[0], c.average[1], c.average[2]);
        shader.ShaderParamColorFilter(c.filter[0], c.filter[1], c.filter[2]);
        DrawTexel(texture);
        shader.ShaderEnd();
        DeleteTexture(texture);
        // The quad covers the target evenly, so one pixel stands for all of them.
        const TRgba got = Pixel(1, 2);
        const TRgba want = Expected(c);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 2) << "channel " << k;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Shader, AverageAndFilterStartAtTheirDeclaredValues)
{
    Target(4, 4);
    // A new program, in which no earlier case has set an average or a filter.
    TShader shader;
    shader.CreateTextureShader();
    ASSERT_NE(shader.ProgId, 0u);
    glDisable(GL_BLEND);
    const quint32 texture = TexelTexture({200, 100, 50, 255});
    // Contrast must not be 0 here, or the average cancels out of the formula and a wrong default
    // would pass. At contrast 1 green 100 becomes 2 * 100 - 127.5 = 72.5.
    shader.TextureShaderBegin(1, 0, 1, false);
    DrawTexel(texture);
    shader.ShaderEnd();
    DeleteTexture(texture);
    const TFilterCase c{"defaults", {200, 100, 50, 255}, 1, 0, 1, false, {0.5f, 0.5f, 0.5f}, {1, 1, 1}};
    const TRgba got = Pixel(2, 2), want = Expected(c);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 2) << "channel " << k;
}

TEST_F(Shader, ProgramFromFiles)
{
    TShader shader;
    // The fragment shader's file comes first, then the vertex shader's.
    shader.CreateShader(ShaderFile("plain.frag"), ShaderFile("plain.vert"));
    EXPECT_NE(shader.ProgId, 0u);
    EXPECT_EQ(shader.BuildError(), "");
}

TEST_F(Shader, FailedBuildsLeaveNoProgramAndSayWhy)
{
    // The flags tell which of the three error texts must be filled; the others must stay empty.
    struct TCase {
        const char *fs, *vs;
        bool fsError, vsError, linkError;
    } const cases[] = {
        // The vertex shader is still compiled; nothing is linked.
        {"broken.frag", "plain.vert", true, false, false},
        {"plain.frag", "nomain.vert", false, false, true},
        {"plain.frag", "missing.vert", false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.fs) + " " + c.vs);
        TShader shader;
        shader.CreateShader(ShaderFile(c.fs), ShaderFile(c.vs));
        EXPECT_EQ(shader.ProgId, 0u);
        EXPECT_EQ(!shader.FSCompileError.isEmpty(), c.fsError) << shader.FSCompileError.toStdString();
        EXPECT_EQ(!shader.VSCompileError.isEmpty(), c.vsError) << shader.VSCompileError.toStdString();
        EXPECT_EQ(!shader.LinkError.isEmpty(), c.linkError) << shader.LinkError.toStdString();
        // Whichever step failed, the combined text has to report it.
        EXPECT_NE(shader.BuildError(), "");

        // Without a program every operation but the builders does nothing.
        shader.ShaderBegin();
        shader.TextureShaderBegin(0, 0, 1, false);
        shader.ShaderParamAverageLuminance(0.1f, 0.2f, 0.3f);
        shader.ShaderParamColorFilter(1, 0, 0);
        // Checked before ShaderEnd, which would otherwise hide a program left in use.
        EXPECT_EQ(ProgramInUse(), 0);
        shader.ShaderEnd();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(Shader, WithoutEntryPointsNothingIsBuilt)
{
    // The shader is constructed with no context current, so it finds no entry points, and it does
    // not look again once the context is back.
    context.doneCurrent();
    TShader shader;
    // The context is needed again for ProgramInUse below and for the GL calls in TearDown.
    ASSERT_TRUE(context.makeCurrent(&surface));
    EXPECT_FALSE(shader.HasEntryPoints());
    shader.CreateTextureShader();
    EXPECT_EQ(shader.ProgId, 0u);
    EXPECT_TRUE(shader.BuildError().contains("glCreateShader")) << shader.BuildError().toStdString();
    QString error;
    // A single compile fails in the same way: it returns 0 and writes the reason into the string
    // it is given.
    EXPECT_EQ(shader.ShaderCompileFromStringList(error, TShader::KVertexShader, TShader::TextureVertexSource()), 0u);
    EXPECT_NE(error, "");
    shader.TextureShaderBegin(0, 0, 1, false);
    EXPECT_EQ(ProgramInUse(), 0);
}

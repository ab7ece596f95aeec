/*
 * Builds an OpenGL program from a fragment and a vertex shader and feeds it the values that filter
 * a picture while it is drawn. The constructor looks up the driver's functions, so a context must
 * be current by then. Both builders run StartBuild, Attach for each shader and Finish, which
 * leaves either a linked program in ProgId or zero there and a text in an error field. Drawing
 * calls test ProgId and do nothing without a program, while BuildError explains the reason.
 * Parameter calls act on the program in use, so they belong between TextureShaderBegin and
 * ShaderEnd.
 */
#include "Shader.h"

#include "StringLib.h"

#include <QFile>
#include <QOpenGLContext>
#include <QTextStream>

#include <vector>

namespace {

// These values are fixed by the OpenGL API. The log length query serves shaders and programs
// alike.
constexpr quint32 KCompileStatus = 0x8B81;
constexpr quint32 KLinkStatus = 0x8B82;
constexpr quint32 KInfoLogLength = 0x8B84;

// P is deduced from the pointer being filled, so each entry gets its own signature from the
// untyped address. Without a context every name is recorded as missing.
template <typename P>
void Fetch(QOpenGLContext* context, P& entry, const char* name, QStringList& missing)
{
    entry = context ? reinterpret_cast<P>(context->getProcAddress(name)) : nullptr;
    if (!entry)
        missing << QString::fromLatin1(name);
}

} // namespace

TShader::TShader()
{
    // The pointers bear the names of the GL functions, so the plain gl calls in the methods below
    // go through them.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    Fetch(context, glCreateShader, "glCreateShader", FMissing);
    Fetch(context, glShaderSource, "glShaderSource", FMissing);
    Fetch(context, glCompileShader, "glCompileShader", FMissing);
    Fetch(context, glGetShaderiv, "glGetShaderiv", FMissing);
    Fetch(context, glGetShaderInfoLog, "glGetShaderInfoLog", FMissing);
    Fetch(context, glCreateProgram, "glCreateProgram", FMissing);
    Fetch(context, glAttachShader, "glAttachShader", FMissing);
    Fetch(context, glDeleteShader, "glDeleteShader", FMissing);
    Fetch(context, glLinkProgram, "glLinkProgram", FMissing);
    Fetch(context, glGetProgramiv, "glGetProgramiv", FMissing);
    Fetch(context, glGetProgramInfoLog, "glGetProgramInfoLog", FMissing);
    Fetch(context, glUseProgram, "glUseProgram", FMissing);
    Fetch(context, glUniform1f, "glUniform1f", FMissing);
    Fetch(context, glUniform4f, "glUniform4f", FMissing);
    Fetch(context, glUniform1i, "glUniform1i", FMissing);
    Fetch(context, glGetUniformLocation, "glGetUniformLocation", FMissing);
    Fetch(context, glDeleteProgram, "glDeleteProgram", FMissing);
    // A single missing function disables building altogether; the names are kept for BuildError.
    FHasEntryPoints = FMissing.isEmpty();
}

quint32 TShader::ShaderCompileFromFile(QString& Error, quint32 SType, const QString& Filename)
{
    QFile file(NativePath(Filename));
    // The zero returned here is passed over by Attach, and the text in Error is what makes Finish
    // reject the build.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Error = QStringLiteral("Cannot read the shader file '%1'").arg(Filename);
        return 0;
    }
    // The lines are joined again with a line feed before compiling, so line numbers in the
    // driver's log match those of the file.
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return ShaderCompileFromStringList(Error, SType, lines);
}

quint32 TShader::ShaderCompileFromStringList(QString& Error, quint32 SType, const QStringList& SourceCode)
{
    if (!FHasEntryPoints) {
        Error = QStringLiteral("The OpenGL shader functions are missing");
        return 0;
    }
    // The bytes need a named variable because source points into them. glShaderSource copies the
    // text, so they may go when the method returns.
    const QByteArray text = ToAnsi(SourceCode.join(QLatin1Char('\n')));
    const quint32 shader = glCreateShader(SType);
    if (shader == 0) {
        Error = QStringLiteral("The driver made no shader object");
        return 0;
    }
    const char* source = text.constData();
    const int length = int(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    // A shader that failed to compile is still returned, with Error filled. The caller attaches it
    // like a good one, and deleting the program then frees it too. After a success Error is empty.
    Error = GetShaderCompileStatus(shader);
    return shader;
}

QString TShader::GetShaderCompileStatus(quint32 Shader)
{
    if (!FHasEntryPoints)
        return QStringLiteral("The OpenGL shader functions are missing");
    // Starting at zero makes a query that writes nothing, such as one for an invalid shader, count
    // as a failure.
    int status = 0;
    glGetShaderiv(Shader, KCompileStatus, &status);
    if (status)
        return QString();
    int length = 0;
    glGetShaderiv(Shader, KInfoLogLength, &length);
    if (length <= 0)
        // An empty text means success to the builders, so a silent failure must say something.
        return QStringLiteral("The shader did not compile");
    // The extra zero byte keeps the text terminated even if the driver writes nothing: a reported
    // length of 120 gives a buffer of 121 zeros. A log of blanks alone is trimmed to nothing and
    // replaced by the fixed text.
    std::vector<char> log(size_t(length) + 1, '\0');
    glGetShaderInfoLog(Shader, length, nullptr, log.data());
    const QString text = QString::fromLocal8Bit(log.data()).trimmed();
    return text.isEmpty() ? QStringLiteral("The shader did not compile") : text;
}

// The counterpart for programs; the result means something only after glLinkProgram, which Finish
// calls just before.
QString TShader::GetShaderLinkStatus(quint32 ShaderProg)
{
    if (!FHasEntryPoints)
        return QStringLiteral("The OpenGL shader functions are missing");
    int status = 0;
    glGetProgramiv(ShaderProg, KLinkStatus, &status);
    if (status)
        return QString();
    int length = 0;
    glGetProgramiv(ShaderProg, KInfoLogLength, &length);
    if (length <= 0)
        return QStringLiteral("The shader program did not link");
    // Sized and trimmed as in the compile log, so that a failed link never yields an empty text,
    // which would read as success.
    std::vector<char> log(size_t(length) + 1, '\0');
    glGetProgramInfoLog(ShaderProg, length, nullptr, log.data());
    const QString text = QString::fromLocal8Bit(log.data()).trimmed();
    return text.isEmpty() ? QStringLiteral("The shader program did not link") : text;
}

void TShader::Attach(quint32 program, quint32 shader)
{
    if (shader == 0)
        return;
    // Attaching has to come first: a shader deleted while no program holds it is gone at once.
    glAttachShader(program, shader);
    // Flagged only: the shader lives on as long as the program holds it.
    glDeleteShader(shader);
}

// Clears the results of an earlier build and returns a new program, or zero when none can be made.
// ProgId stays zero until Finish accepts the program, so a half-built one cannot be used for
// drawing.
quint32 TShader::StartBuild()
{
    LinkError.clear();
    FSCompileError.clear();
    VSCompileError.clear();
    // Set before the checks that may fail, so that BuildError can tell a failed build from one
    // never tried.
    FBuilt = true;
    ProgId = 0;
    if (!FHasEntryPoints)
        return 0;
    const quint32 program = glCreateProgram();
    if (program == 0)
        LinkError = QStringLiteral("The driver made no shader program");
    return program;
}

void TShader::Finish(quint32 program)
{
    // Linking is tried only after two good compiles. Otherwise LinkError stays empty, and the
    // report names the compile fault alone rather than a link error that follows from it.
    if (FSCompileError.isEmpty() && VSCompileError.isEmpty()) {
        glLinkProgram(program);
        LinkError = GetShaderLinkStatus(program);
    }
    if (FSCompileError.isEmpty() && VSCompileError.isEmpty() && LinkError.isEmpty()) {
        // Only here does a program become usable; every other outcome deletes it below.
        ProgId = program;
        return;
    }
    // A program that failed to build is of no use, and using it would draw nothing.
    glDeleteProgram(program);
    ProgId = 0;
}

void TShader::CreateShader(const QString& FilenameFS, const QString& FilenameVS)
{
    const quint32 program = StartBuild();
    if (program == 0)
        return;
    // The vertex shader is compiled even when the fragment shader has failed, so one attempt
    // reports the faults of both.
    Attach(program, ShaderCompileFromFile(FSCompileError, KFragmentShader, FilenameFS));
    Attach(program, ShaderCompileFromFile(VSCompileError, KVertexShader, FilenameVS));
    Finish(program);
}

// The same steps as CreateShader with the sources held in the code, so no file has to be found.
void TShader::CreateTextureShader()
{
    const quint32 program = StartBuild();
    if (program == 0)
        return;
    Attach(program, ShaderCompileFromStringList(FSCompileError, KFragmentShader, TextureFragmentSource()));
    Attach(program, ShaderCompileFromStringList(VSCompileError, KVertexShader, TextureVertexSource()));
    Finish(program);
}

void TShader::ShaderBegin()
{
    if (ProgId != 0)
        glUseProgram(ProgId);
}

// The location comes from ProgId but the value goes to the program in use, so the two must be the
// same. A name the program does not have gives location -1, which OpenGL ignores without an error.
void TShader::SetUniform1f(const char* name, float value)
{
    glUniform1f(glGetUniformLocation(ProgId, name), value);
}

void TShader::TextureShaderBegin(float Contrast, float Brightness, float Alpha, bool Invert)
{
    if (ProgId == 0)
        return;
    glUseProgram(ProgId);
    // Contrast is given as a change from neutral: 0 becomes a factor of 1, 0.5 becomes 1.5, and -1
    // becomes 0, which flattens the picture to its average luminance.
    SetUniform1f("Contrast", 1 + Contrast);
    SetUniform1f("Brightness", Brightness);
    SetUniform1f("Alpha", Alpha);
    // Invert is an int in the shader and needs the integer call. The sampler Texture is not set
    // here and keeps its initial value 0, the first texture unit.
    glUniform1i(glGetUniformLocation(ProgId, "Invert"), Invert ? 1 : 0);
}

// Sets the level about which contrast spreads each channel. The program keeps it until the next
// call, so it carries over to later pictures; before the first call it is 0.5.
void TShader::ShaderParamAverageLuminance(float R, float G, float B)
{
    if (ProgId == 0)
        return;
    SetUniform1f("AverageLuminanceR", R);
    SetUniform1f("AverageLuminanceG", G);
    SetUniform1f("AverageLuminanceB", B);
}

// The factors are applied last, after any inversion: 1 leaves a channel as it is and 0 removes it.
// They too stay in the program until set again.
void TShader::ShaderParamColorFilter(float R, float G, float B)
{
    if (ProgId == 0)
        return;
    SetUniform1f("ColorFilterR", R);
    SetUniform1f("ColorFilterG", G);
    SetUniform1f("ColorFilterB", B);
}

// Returns to no program at all, not to one that was active before ShaderBegin.
void TShader::ShaderEnd()
{
    if (ProgId != 0)
        glUseProgram(0);
}

QString TShader::BuildError() const
{
    // Tested first because StartBuild leaves the three error texts empty in this case.
    if (!FHasEntryPoints)
        return QStringLiteral("Pictures are shown unfiltered: the OpenGL driver lacks %1")
            .arg(FMissing.join(QStringLiteral(", ")));
    // Empty both before the first build and after a successful one.
    if (!FBuilt || ProgId != 0)
        return QString();
    QStringList parts;
    if (!FSCompileError.isEmpty())
        parts << QStringLiteral("fragment shader: ") + FSCompileError;
    if (!VSCompileError.isEmpty())
        parts << QStringLiteral("vertex shader: ") + VSCompileError;
    // Stands alone when present, since linking follows only two good compiles; it also carries the
    // message that no program could be made.
    if (!LinkError.isEmpty())
        parts << QStringLiteral("link: ") + LinkError;
    return QStringLiteral("Pictures are shown unfiltered: the picture filter did not build (%1)")
        .arg(parts.join(QStringLiteral("; ")));
}

// Each channel is spread about its average, brightened, inverted if asked, then multiplied by the
// filter. A texel of 0.7 with average 0.5, Contrast 1.5 and Brightness 0.1 gives 0.2 * 1.5 + 0.5 +
// 0.1 = 0.9, or 0.1 inverted. The opacity is overwritten at the end: Alpha where the texture's own
// is above 0.9, otherwise 0, so clear parts of a picture stay clear.
QStringList TShader::TextureFragmentSource()
{
    // GLSL 1.20 is the first to allow initialised uniforms; without the line
    // Mesa compiles the source as 1.10 and refuses it.
    return {
        QStringLiteral("#version 120"),
        QStringLiteral("uniform sampler2D Texture;"),
        QStringLiteral("uniform int Invert;"),
        QStringLiteral("uniform float Alpha;"),
        QStringLiteral("uniform float Brightness;"),
        QStringLiteral("uniform float Contrast;"),
        QStringLiteral("uniform float AverageLuminanceR = 0.5;"),
        QStringLiteral("uniform float AverageLuminanceG = 0.5;"),
        QStringLiteral("uniform float AverageLuminanceB = 0.5;"),
        QStringLiteral("uniform float ColorFilterR = 1.0;"),
        QStringLiteral("uniform float ColorFilterG = 1.0;"),
        QStringLiteral("uniform float ColorFilterB = 1.0;"),
        QStringLiteral("vec4 AverageLuminance;"),
        QStringLiteral("vec4 ColorFilter;"),
        QStringLiteral("vec4 InvertFilter;"),
        QStringLiteral("void main (void)"),
        QStringLiteral("{"),
        QStringLiteral("  //gl_FragColor  = texture2D(Texture, vec2(gl_TexCoord[0]));"),
        QStringLiteral("  InvertFilter = vec4(1.0, 1.0, 1.0, 0.0);"),
        QStringLiteral("AverageLuminance[0] = AverageLuminanceR;"),
        QStringLiteral("AverageLuminance[1] = AverageLuminanceG;"),
        QStringLiteral("AverageLuminance[2] = AverageLuminanceB;"),
        QStringLiteral("ColorFilter[0] = ColorFilterR;"),
        QStringLiteral("ColorFilter[1] = ColorFilterG;"),
        QStringLiteral("ColorFilter[2] = ColorFilterB;"),
        QStringLiteral("  vec4 texColor = texture2D(Texture, gl_TexCoord[0].st);"),
        QStringLiteral("  if (Invert == 0) {"),
        QStringLiteral("    gl_FragColor = ColorFilter * (                 (texColor - AverageLuminance) * "
                       "Contrast + AverageLuminance + Brightness);"),
        QStringLiteral("  } else {"),
        QStringLiteral("    gl_FragColor = ColorFilter * (InvertFilter - ( (texColor - AverageLuminance) * "
                       "Contrast + AverageLuminance + Brightness ));"),
        QStringLiteral("  }"),
        QStringLiteral("  if (texColor[3] > 0.9) {"),
        QStringLiteral("    gl_FragColor[3] = Alpha;"),
        QStringLiteral("  } else {"),
        QStringLiteral("    gl_FragColor[3] = 0.0;"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    };
}

// Relies on the built-in matrices and attributes of the old pipeline, so drawing code that uses
// the matrix stack works unchanged. It passes on the texture coordinate that the fragment shader
// reads; the texture matrix is not applied.
QStringList TShader::TextureVertexSource()
{
    return {
        QStringLiteral("#version 120"),
        QStringLiteral("void main(void)"),
        QStringLiteral("{"),
        QStringLiteral(" gl_TexCoord[0] = gl_MultiTexCoord0;"),
        QStringLiteral(" gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;"),
        QStringLiteral("}"),
    };
}

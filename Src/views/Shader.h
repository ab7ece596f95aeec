#pragma once
// The picture filter program: brightness, contrast, invert and the overlay
// colouring of X-rays, photos and model pictures are applied on the graphics
// card by one small GLSL program, built from sources given as files, as lines,
// or built in. Every operation works in the GL context current at the call;
// the object must be created while the view's context is current, and used
// only in that context.

#include <QString>
#include <QStringList>

class TShader {
public:
    // The shader kinds of OpenGL.
    static constexpr quint32 KFragmentShader = 0x8B30;
    static constexpr quint32 KVertexShader = 0x8B31;

    // ProgId 0, the three texts empty; fetches the OpenGL 2.0 shader entry points
    // from the current context (Qt's lookup). Without a current context, or when
    // one is missing, HasEntryPoints() is false and no program is ever built.
    TShader();
    TShader(const TShader&) = delete;
    TShader& operator=(const TShader&) = delete;

    // Reads the file as lines and compiles them (ShaderCompileFromStringList).
    // A file that cannot be read leaves a message in Error and returns 0.
    quint32 ShaderCompileFromFile(QString& Error, quint32 SType, const QString& Filename);
    // Compiles the lines, joined by line breaks, as a shader of kind SType. Returns
    // the shader object, also when compiling failed (then Error holds the log); 0
    // with a message in Error when no shader object could be made.
    quint32 ShaderCompileFromStringList(QString& Error, quint32 SType, const QStringList& SourceCode);
    // Empty when the shader compiled; else its log, or a short message when the
    // driver left no log.
    QString GetShaderCompileStatus(quint32 Shader);
    // Empty when the program linked; else its log, or a short message when the
    // driver left no log.
    QString GetShaderLinkStatus(quint32 ShaderProg);
    // Builds a program from the fragment and the vertex shader files. ProgId is
    // the linked program, or 0 when a file, a compile or the link failed (the
    // texts then say why and the program object is deleted).
    void CreateShader(const QString& FilenameFS, const QString& FilenameVS);
    // Builds the built-in picture filter program, as CreateShader does.
    void CreateTextureShader();

    // Uses the program; nothing when ProgId is 0.
    void ShaderBegin();
    // Uses the filter program with "Contrast" 1 + Contrast, "Brightness",
    // "Alpha" and "Invert" 1 or 0; nothing when ProgId is 0. The average colour
    // and the colour filter keep the values last set (0.5 and 1.0 at first).
    void TextureShaderBegin(float Contrast, float Brightness, float Alpha, bool Invert);
    // Sets "AverageLuminanceR/G/B" of the program in use; nothing when ProgId is 0.
    void ShaderParamAverageLuminance(float R, float G, float B);
    // Sets "ColorFilterR/G/B" of the program in use; nothing when ProgId is 0.
    void ShaderParamColorFilter(float R, float G, float B);
    // Stops using the program; nothing when ProgId is 0.
    void ShaderEnd();

    // Whether every shader entry point was found at creation.
    bool HasEntryPoints() const { return FHasEntryPoints; }
    // Why the last build left ProgId 0 (missing entry points, a compile or link
    // log), for the view to report once; empty when it succeeded or none ran.
    QString BuildError() const;

    // The built-in sources, one entry per line.
    static QStringList TextureFragmentSource();
    static QStringList TextureVertexSource();

    // The program object; 0 = none.
    quint32 ProgId = 0;
    // Link log of the last build; empty when linking succeeded or was not attempted.
    QString LinkError;
    // Compile logs of the last fragment and vertex shader; empty on success.
    QString FSCompileError;
    QString VSCompileError;

private:
    // Clears the texts and ProgId; a new program object, 0 when none can be made.
    quint32 StartBuild();
    // Attaches a compiled shader and flags it for deletion; nothing for 0.
    void Attach(quint32 program, quint32 shader);
    // Links when both compiles succeeded; keeps the program or deletes it.
    void Finish(quint32 program);
    void SetUniform1f(const char* name, float value);

    // The OpenGL 2.0 entry points, in the order of their names in the source.
    using PCreateShader = quint32 (*)(quint32);
    using PShaderSource = void (*)(quint32, int, const char* const*, const int*);
    using PCompileShader = void (*)(quint32);
    using PGetShaderiv = void (*)(quint32, quint32, int*);
    using PGetShaderInfoLog = void (*)(quint32, int, int*, char*);
    using PCreateProgram = quint32 (*)();
    using PAttachShader = void (*)(quint32, quint32);
    using PDeleteShader = void (*)(quint32);
    using PLinkProgram = void (*)(quint32);
    using PGetProgramiv = void (*)(quint32, quint32, int*);
    using PGetProgramInfoLog = void (*)(quint32, int, int*, char*);
    using PUseProgram = void (*)(quint32);
    using PUniform1f = void (*)(int, float);
    using PUniform4f = void (*)(int, float, float, float, float);
    using PUniform1i = void (*)(int, int);
    using PGetUniformLocation = int (*)(quint32, const char*);
    using PDeleteProgram = void (*)(quint32);

    PCreateShader glCreateShader = nullptr;
    PShaderSource glShaderSource = nullptr;
    PCompileShader glCompileShader = nullptr;
    PGetShaderiv glGetShaderiv = nullptr;
    PGetShaderInfoLog glGetShaderInfoLog = nullptr;
    PCreateProgram glCreateProgram = nullptr;
    PAttachShader glAttachShader = nullptr;
    PDeleteShader glDeleteShader = nullptr;
    PLinkProgram glLinkProgram = nullptr;
    PGetProgramiv glGetProgramiv = nullptr;
    PGetProgramInfoLog glGetProgramInfoLog = nullptr;
    PUseProgram glUseProgram = nullptr;
    PUniform1f glUniform1f = nullptr;
    PUniform4f glUniform4f = nullptr;
    PUniform1i glUniform1i = nullptr;
    PGetUniformLocation glGetUniformLocation = nullptr;
    // Deletes the program object of a failed build.
    PDeleteProgram glDeleteProgram = nullptr;
    bool FHasEntryPoints = false;
    // Names of the entry points the context lacks.
    QStringList FMissing;
    // A build ran since creation.
    bool FBuilt = false;
};

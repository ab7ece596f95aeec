#include "KalvoPrinter.h"

#include "Date.h"
#include "Drawing.h"
#include "Maindata.h"
#include "Prompter.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPrinter>

#include <cmath>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

int Floor(double v)
{
    return int(std::floor(v));
}

int RoundEven(double v)
{
    return int(std::nearbyint(v));
}

// Printed deviations: red at -0.5 and below, green at 0.5 and above, decided
// on the number as computed, not on its rounded text.
QColor DeviationColor(double deviation)
{
    if (deviation <= -0.5)
        return kRed;
    if (deviation >= 0.5)
        return kGreen;
    return Qt::black;
}

QString SimulationTypeCode(const QString& type)
{
    if (type == QLatin1String("Ortho"))
        return QStringLiteral("VT");
    if (type == QLatin1String("Surgical"))
        return QStringLiteral("VS");
    if (type == QLatin1String("Growth"))
        return QStringLiteral("VG");
    return {};
}

bool DefinitionVisible(const IXMLVariableDefPtr& def)
{
    return def->GetAttribute(QStringLiteral("Visible")) != QLatin1String("False");
}

// The name of a definition, or its id when it has no "Name".
QString DefinitionName(const IXMLVariableDefPtr& def)
{
    return def->HasChildNode(QStringLiteral("Name")) ? def->ChildText(QStringLiteral("Name"))
                                                     : def->GetAttribute(QStringLiteral("Id"));
}

} // namespace

QColor WindowColor(TColor color)
{
    return QColor::fromRgba(ColorToColor32(color));
}

QString PrintedNumber(double value)
{
    return QString::asprintf("%3.1f", std::nearbyint(value / 0.1) * 0.1);
}

TKalvoPrinter::TKalvoPrinter() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    FPrinter->setPageSize(QPageSize(QPageSize::A4));
}

TKalvoPrinter::~TKalvoPrinter()
{
    if (FCanvas.isActive())
        AbortPrinting();
}

void TKalvoPrinter::SetPrinterName(const QString& name)
{
    FPdfBase.clear();
    FPrinterName = name;
}

void TKalvoPrinter::SetPdfBase(const QString& base)
{
    FPdfBase = base;
}

QString TKalvoPrinter::PdfFileName(const QString& sheet) const
{
    if (FPdfBase.isEmpty())
        return {};
    QString name = sheet;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return FPdfBase + QStringLiteral(" - ") + name + QStringLiteral(".pdf");
}

void TKalvoPrinter::LoadLogo(const QString& fileName)
{
    QImage image;
    // Read as a bitmap only, whatever the name says; any failure leaves no logo.
    if (!image.load(fileName, "BMP"))
        image = QImage();
    Logo = image;
}

IXMLRegimenPtr TKalvoPrinter::GetRegimen(const QString& id) const
{
    return Regimens ? Regimens->GetRegimen(id) : nullptr;
}

int TKalvoPrinter::MMToX(double x) const
{
    return Floor(W * x / W_MM);
}

int TKalvoPrinter::MMToY(double y) const
{
    return Floor(H * y / H_MM);
}

int TKalvoPrinter::PercentToX(double x) const
{
    return Floor((W - 1) * x / 100.0);
}

int TKalvoPrinter::PercentToY(double y) const
{
    return Floor((H - 1) * y / 100.0);
}

int TKalvoPrinter::RowY(int row) const
{
    return Floor((row * 0.02 - 0.01) * H);
}

void TKalvoPrinter::BeginPrintingPortrait(const QString& name, bool showLogo)
{
    BeginPrinting(name, showLogo, false);
}

void TKalvoPrinter::BeginPrintingLandscape(const QString& name, bool showLogo)
{
    BeginPrinting(name, showLogo, true);
}

void TKalvoPrinter::BeginPrinting(const QString& name, bool showLogo, bool landscape)
{
    if (FCanvas.isActive())
        throw EPrintError(QStringLiteral("A print job is already under way."));
    FJobFile.clear();
    if (!FPdfBase.isEmpty()) {
        const QString file = PdfFileName(name);
        if (QFileInfo::exists(file)
            && Prompter().Ask(QStringLiteral("The file \"%1\" already exists. Replace it?").arg(file), PBYesNo)
                   != PBYes)
            throw EPrintCancelled(QStringLiteral("Not replaced: %1").arg(file));
        FPrinter->setOutputFormat(QPrinter::PdfFormat);
        FPrinter->setResolution(FPdfResolution);
        FPrinter->setFullPage(true);
        FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0));
        FPrinter->setOutputFileName(file);
        FJobFile = file;
    } else {
        FPrinter->setOutputFormat(QPrinter::NativeFormat);
        if (!FPrinterName.isEmpty())
            FPrinter->setPrinterName(FPrinterName);
    }
    FPrinter->setDocName(QStringLiteral("Kalvo5 - ") + name);
    FPrinter->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (!FCanvas.begin(FPrinter.get())) {
        FJobFile.clear();
        throw EPrintError(QStringLiteral("The print job \"Kalvo5 - %1\" could not be started.").arg(name));
    }
    W_MM = FPrinter->widthMM();
    H_MM = FPrinter->heightMM();
    W = FPrinter->width();
    H = FPrinter->height();
    ScaleX = W * 0.01 / W_MM;
    ScaleY = H * 0.01 / H_MM;
    FCanvas.setFont(QFont(QStringLiteral("Arial"), 10));
    // The PDF engine outlives the job and keeps the last job's pen; a black pen equal
    // to the painter's default would not reach it, and the page's first texts would
    // take the previous sheet's colour.
    FCanvas.setPen(Qt::NoPen);
    FCanvas.setPen(QPen(Qt::black, 1));
    FCanvas.setBrush(Qt::NoBrush);
    FFontColor = Qt::black;
    FShowLogo = showLogo;
    if (showLogo)
        PrintLogo();
}

void TKalvoPrinter::NewPage()
{
    if (!FCanvas.isActive())
        return;
    if (!FPrinter->newPage())
        throw EPrintError(QStringLiteral("The printer could not start a new page."));
    if (!FShowLogo)
        return;
    const QColor fontColor = FFontColor;
    PrintLogo();
    FFontColor = fontColor;
}

int TKalvoPrinter::LogoTop() const
{
    return PercentToY(100) - MMToY(8);
}

int TKalvoPrinter::TextBottom() const
{
    return LogoTop() - MMToY(1);
}

void TKalvoPrinter::EndPrinting()
{
    if (!FCanvas.isActive())
        return;
    const bool ok = FCanvas.end();
    const QString file = FJobFile;
    FJobFile.clear();
    if (!ok) {
        if (!file.isEmpty())
            QFile::remove(file);
        throw EPrintError(QStringLiteral("The print job could not be finished."));
    }
}

void TKalvoPrinter::AbortPrinting()
{
    if (!FCanvas.isActive())
        return;
    if (FJobFile.isEmpty())
        FPrinter->abort();
    FCanvas.end();
    if (!FJobFile.isEmpty())
        QFile::remove(FJobFile);
    FJobFile.clear();
}

bool TKalvoPrinter::PrintSheet(const QString& sheet, const std::function<void()>& print)
{
    QString error;
    try {
        print();
        EndPrinting();
        return true;
    } catch (const EPrintCancelled&) {
        AbortPrinting();
        return false;
    } catch (const EKalvoError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    AbortPrinting();
    Prompter().ShowMessage(MKError, QStringLiteral("The sheet \"%1\" could not be printed: %2").arg(sheet, error));
    return false;
}

void TKalvoPrinter::PrintLogo()
{
    if (Logo.isNull() || Logo.height() == 0)
        return;
    const int h = MMToY(8);
    const int w = MMToX(8.0 * Logo.width() / Logo.height());
    FCanvas.drawImage(QRect(PercentToX(0), LogoTop(), w, h), Logo);
    FFontColor = Qt::black;
}

void TKalvoPrinter::PrintFrame(TColor /*color*/, int /*left*/, int /*top*/, int /*width*/, int /*height*/)
{
    const int r = RoundEven(10000 * ScaleX);
    const int t = RoundEven(10000 * ScaleY);
    SetPenColor(Qt::black);
    const QPoint points[] = {
        {Floor(W - 1 - 0.01 * W), H - 1 - t},
        {W - 1, H - 1 - t},
        {W - 1, H - 1},
        {W - 1 - r, H - 1},
        {W - 1 - r, Floor(H - 1 - 0.01 * H)},
    };
    FCanvas.drawPolyline(points, 5);
}

void TKalvoPrinter::PrintTextAtRow(const QString& text, int row, double x)
{
    TextOut(Floor(W * x), RowY(row), text);
}

void TKalvoPrinter::PrintPatientHeader(double x)
{
    QFont font = FCanvas.font();
    const int size = font.pointSize();
    font.setPointSize(Floor(size * 1.5));
    font.setBold(true);
    FCanvas.setFont(font);
    PrintTextAtRow(PatientLine(), 1, x);
    font.setBold(false);
    font.setPointSize(size);
    FCanvas.setFont(font);
}

QString TKalvoPrinter::PatientLine() const
{
    const IXMLMaindataPtr md = Patient ? Patient->Maindata() : nullptr;
    const QString first = md && md->FirstNameNode() ? md->FirstNameNode()->Text() : QString();
    const QString last = md && md->LastNameNode() ? md->LastNameNode()->Text() : QString();
    const QString id = Patient ? Patient->GetPatientIdentifier() : QStringLiteral("No Identifier");
    return id + QStringLiteral(" - ") + first + QLatin1Char(' ') + last;
}

// ---- Canvas helpers

void TKalvoPrinter::TextOut(int x, int y, const QString& text)
{
    const QFontMetrics fm = FCanvas.fontMetrics();
    if (FCanvas.brush().style() != Qt::NoBrush)
        FCanvas.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), FCanvas.brush());
    const QPen pen = FCanvas.pen();
    FCanvas.setPen(FFontColor);
    FCanvas.drawText(x, y + fm.ascent(), text);
    FCanvas.setPen(pen);
}

void TKalvoPrinter::TextOutRight(int x, int y, const QString& text)
{
    TextOut(x - TextWidth(text), y, text);
}

int TKalvoPrinter::TextWidth(const QString& text)
{
    return FCanvas.fontMetrics().horizontalAdvance(text);
}

int TKalvoPrinter::TextHeight(const QString& text)
{
    Q_UNUSED(text);
    return FCanvas.fontMetrics().height();
}

void TKalvoPrinter::SetBold(bool bold)
{
    QFont font = FCanvas.font();
    font.setBold(bold);
    FCanvas.setFont(font);
}

void TKalvoPrinter::SetPenColor(const QColor& color)
{
    QPen pen = FCanvas.pen();
    pen.setColor(color);
    FCanvas.setPen(pen);
}

QString TKalvoPrinter::FormatDate(double date)
{
    int y = 0, m = 0, d = 0;
    if (date < 0 || !DecodeDate(date, y, m, d))
        return {};
    return QString::asprintf("%02d-%02d-%04d", d, m, y);
}

// ---- Tracings

void TKalvoPrinter::PrintAllDrawings(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType)
{
    PrintAllDrawingsFill(canvas, at, analysisType);
    PrintAllDrawingsDraw(canvas, at, analysisType);
}

void TKalvoPrinter::PrintAllDrawingsFill(QPainter& canvas, const TAffineTransformation& at,
                                         const QString& analysisType)
{
    DrawingsPass(canvas, at, analysisType, true);
}

void TKalvoPrinter::PrintAllDrawingsDraw(QPainter& canvas, const TAffineTransformation& at,
                                         const QString& analysisType)
{
    DrawingsPass(canvas, at, analysisType, false);
}

void TKalvoPrinter::DrawingsPass(QPainter& canvas, const TAffineTransformation& at, const QString& analysisType,
                                 bool fill)
{
    if (!Patient)
        return;
    QStringList conditions;
    const auto draw = [&](const IXMLRegimenPtr& regimen, const IXMLPointDataPtr& pd, const QString& colorKey) {
        if (!regimen || !pd)
            return;
        const IXMLDrawingPtr drawing = std::dynamic_pointer_cast<IXMLDrawing>(regimen->GetDrawing(analysisType));
        if (!drawing)
            return;
        // The drawing reads its colours back as window colours.
        const TColor color = Environment ? Environment->GetColor(colorKey) : 0;
        drawing->SetColor(TColor32(color));
        drawing->SetFillColor(TColor32(color));
        if (DS)
            DS->AddConditions(conditions);
        if (fill)
            drawing->PrintFill(canvas, at, pd, conditions);
        else
            drawing->Print(canvas, at, pd, conditions);
    };
    if (const IXMLStagesPtr stages = Patient->Stages()) {
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>()) {
            if (!stage->Visible())
                continue;
            Patient->DetermineDrawingConditionsFromStage(stage, conditions);
            draw(GetRegimen(stage->RegimenName()), stage->GetAnalysis(analysisType),
                 QStringLiteral("Stage.Colors.") + stage->StageType());
        }
    }
    if (const IXMLSimulationsPtr simulations = Patient->Simulations()) {
        for (const IXMLSimulationPtr& sim : simulations->ChildrenAs<IXMLSimulation>()) {
            if (!sim->Visible() || sim->GetReference1() == QLatin1String("None"))
                continue;
            const IXMLStagePtr reference = Patient->SimulationReference1(sim);
            if (!reference)
                continue;
            Patient->DetermineDrawingConditionsFromSimulation(sim, conditions);
            draw(GetRegimen(reference->RegimenName()), sim->GetAnalysis(analysisType),
                 QStringLiteral("Simulation.Colors.") + sim->GetSimulationType());
        }
    }
}

// ---- Variables

void TKalvoPrinter::PrintVariableRow(int x, int y, const QString& id, const IXMLVariablesPtr& dv,
                                     const IXMLVariableDefsPtr& defs, int fieldWidth, int /*fieldHeight*/,
                                     bool showCaption, const TVariableRowColumns& columns)
{
    const IXMLVariablePtr variable = dv ? dv->GetVariable(id) : nullptr;
    if (!variable)
        return;
    FCanvas.setBrush(Qt::white);
    SetPenColor(Qt::black);
    FFontColor = Qt::black;
    const int line = y + 10;
    if (showCaption) {
        const IXMLVariableDefPtr def = defs ? defs->GetVariableDef(id) : nullptr;
        if (def) {
            FFontColor = kGrey;
            TextOut(x + Floor(columns.Unit * fieldWidth), line, def->ChildText(QStringLiteral("Unit")));
        }
        FFontColor = Qt::black;
        // A long name is set smaller rather than run under the unit and the value.
        TextOutFitted(x + Floor(0.01 * fieldWidth), line,
                      def && Designation == QLatin1String("Name") ? DefinitionName(def) : id,
                      Floor(columns.NameRoom * fieldWidth));
    }
    if (variable->GetVarValue().isEmpty())
        return;
    FFontColor = Qt::black;
    TextOutRight(x + Floor(columns.Value * fieldWidth), line, PrintedNumber(variable->GetRealValue()));
    if (variable->GetMean().isEmpty())
        return;
    FFontColor = kGrey;
    TextOutRight(x + Floor(columns.Mean * fieldWidth), line, PrintedNumber(variable->GetRealMean()));
    if (variable->GetDeviation().isEmpty())
        return;
    const double deviation = variable->GetRealDeviation();
    FFontColor = DeviationColor(deviation);
    TextOutRight(x + Floor(columns.Deviation * fieldWidth), line, PrintedNumber(deviation));
    TextOut(x + Floor(columns.Interpretation * fieldWidth), line, variable->GetInterpretation());
}

void TKalvoPrinter::PrintVariables(const QString& view, const IXMLVariableDefsPtr& defs)
{
    BeginPrintingPortrait(view + QStringLiteral(" - Variables"), true);
    QFont font = FCanvas.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    const int s0 = font.pointSize();
    FFontColor = Qt::black;
    const QString header = PatientLine() + QStringLiteral("    (") + view + QLatin1Char(')');
    font.setPointSize(Floor(1.5 * s0));
    FCanvas.setFont(font);
    TextOut(RoundEven(RoundEven(W / 6.0) * 0.4), 10, header);
    font.setPointSize(s0);
    FCanvas.setFont(font);
    PrintTable(view, defs);
    EndPrinting();
}

void TKalvoPrinter::PrintVariableCells(int x, int y, int s, int t, const IXMLVariablePtr& variable)
{
    if (!variable)
        return;
    FCanvas.setBrush(Qt::white);
    SetPenColor(Qt::black);
    FFontColor = Qt::black;
    const int line = y + t;
    if (variable->GetVarValue().isEmpty())
        return;
    TextOutRight(x + Floor(0.25 * s), line, PrintedNumber(variable->GetRealValue()));
    if (variable->GetMean().isEmpty())
        return;
    FFontColor = kGrey;
    TextOutRight(x + Floor(0.6 * s), line, PrintedNumber(variable->GetRealMean()));
    if (variable->GetDeviation().isEmpty())
        return;
    const double deviation = variable->GetRealDeviation();
    FFontColor = DeviationColor(deviation);
    TextOutRight(x + Floor(0.9 * s), line, PrintedNumber(deviation));
}

void TKalvoPrinter::PrintTable(const QString& view, const IXMLVariableDefsPtr& defs)
{
    const int s = RoundEven(W / 6.0);
    const int r = RoundEven(H / 55.0) - 15;
    QFont font = FCanvas.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    FCanvas.setFont(font);
    FFontColor = Qt::black;
    const int t = RoundEven((r - TextHeight(QStringLiteral("ABC"))) / 2.0);
    const int top = 2 * r;
    const int m = RoundEven(0.4 * s);
    PrintCaption(view, m, top, s, r);
    SetBold(true);
    FFontColor = Qt::black;
    TextOut(m + 5, top + r + t, QStringLiteral("Chron-Dent-Skel ages"));

    std::vector<IXMLVariableDefGroupPtr> groups;
    for (IXMLVariableDefGroupPtr g = defs ? defs->GetFirst() : nullptr; g; g = defs->GetNext(g))
        groups.push_back(g);
    const auto visibleDefs = [](const IXMLVariableDefGroupPtr& g) {
        std::vector<IXMLVariableDefPtr> list;
        for (IXMLVariableDefPtr d = g->GetFirst(); d; d = g->GetNext(d))
            if (DefinitionVisible(d))
                list.push_back(d);
        return list;
    };
    const auto rowTop = [&](int i) { return top + (i + 2) * r; };

    // Block 0: the definitions.
    int rows = 0;
    for (const IXMLVariableDefGroupPtr& g : groups) {
        SetBold(true);
        FFontColor = Qt::black;
        TextOut(m + t, rowTop(rows) + t, g->GetAttribute(QStringLiteral("Id")));
        ++rows;
        SetBold(false);
        for (const IXMLVariableDefPtr& d : visibleDefs(g)) {
            FFontColor = kGrey;
            TextOut(3 * m + t, rowTop(rows) + t,
                    FCanvas.fontMetrics().elidedText(d->ChildText(QStringLiteral("Unit")), Qt::ElideRight,
                                                     m / 2 - 2 * t));
            FFontColor = Qt::black;
            // A long name would run under the unit and the first values: it ends
            // in an ellipsis before the unit instead.
            const QString name = Designation != QLatin1String("Definition") ? DefinitionName(d)
                                                                            : d->GetAttribute(QStringLiteral("Id"));
            TextOut(m + t, rowTop(rows) + t, FCanvas.fontMetrics().elidedText(name, Qt::ElideRight, 2 * m - t));
            ++rows;
        }
    }

    int c = 1;
    const auto block = [&](const IXMLPointDataPtr& pd) {
        const int x0 = c * s + m - 1;
        const IXMLVariablesPtr vars = pd->GetVariables();
        int i = 0;
        for (const IXMLVariableDefGroupPtr& g : groups) {
            SetBold(true);
            FFontColor = Qt::black;
            const int y = rowTop(i) + t;
            TextOut(x0 + Floor(0.05 * s), y, QStringLiteral("Value"));
            TextOut(x0 + Floor(0.4 * s), y, QStringLiteral("Mean"));
            TextOut(x0 + Floor(0.75 * s), y, QStringLiteral("Dev"));
            ++i;
            SetBold(false);
            for (const IXMLVariableDefPtr& d : visibleDefs(g)) {
                PrintVariableCells(x0, rowTop(i), s, t,
                                   vars ? vars->GetVariable(d->GetAttribute(QStringLiteral("Id"))) : nullptr);
                ++i;
            }
        }
        ++c;
    };
    if (const IXMLStagesPtr stages = Patient ? Patient->Stages() : nullptr) {
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>()) {
            const IXMLPointDataPtr pd = stage->GetAnalysis(view);
            if (!stage->Visible() || !pd)
                continue;
            const int x0 = c * s + m - 1;
            FFontColor = Qt::black;
            SetBold(false);
            if (const IXMLCDSPtr cds = stage->CDS()) {
                const IXMLAgePtr ages[] = {cds->GetChronologicalAge(), cds->GetDentalAge(), cds->GetSkeletalAge()};
                const double f[] = {0.3, 0.6, 0.9};
                for (int k = 0; k < 3; ++k)
                    if (ages[k])
                        TextOutRight(x0 + Floor(f[k] * s), top + r + t, ages[k]->Text());
            }
            block(pd);
        }
    }
    if (const IXMLSimulationsPtr sims = Patient ? Patient->Simulations() : nullptr) {
        for (const IXMLSimulationPtr& sim : sims->ChildrenAs<IXMLSimulation>()) {
            const IXMLPointDataPtr pd = sim->GetAnalysis(view);
            if (sim->Visible() && pd)
                block(pd);
        }
    }

    SetPenColor(Qt::black);
    for (int k = 0; k <= rows + 2; ++k)
        FCanvas.drawLine(m, top + k * r, c * s + m - 1, top + k * r);
    for (int j = 0; j <= c; ++j)
        FCanvas.drawLine(j * s + m - 1, top, j * s + m - 1, top + (rows + 2) * r);
}

QString TKalvoPrinter::StageCaption(const IXMLStagePtr& stage) const
{
    QString text = QStringLiteral("Stage ") + stage->No() + QLatin1Char(' ') + stage->StageType();
    const QString date = stage->Date() ? FormatDate(stage->Date()->GetDate()) : QString();
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    return text;
}

QString TKalvoPrinter::SimulationCaption(const IXMLSimulationPtr& simulation) const
{
    QString text = QStringLiteral("Sim") + simulation->No() + QLatin1Char(' ')
                   + SimulationTypeCode(simulation->GetSimulationType());
    if (simulation->GetReference1() == QLatin1String("None") || !Patient)
        return text;
    const IXMLStagePtr reference = Patient->SimulationReference1(simulation);
    const double start = reference && reference->Date() ? reference->Date()->GetDate() : -1;
    if (start < 0)
        return text;
    const IXMLGeneralDataFramePtr general = simulation->GetGeneralData();
    const double period = general ? general->GetPeriod() : 0.0;
    const QString date = FormatDate(start + period * 365.25 / 12);
    if (!date.isEmpty())
        text += QLatin1Char(' ') + date;
    return text;
}

void TKalvoPrinter::PrintCaption(const QString& view, int xOffset, int pOffset, int pFieldWidth, int pFieldHeight)
{
    const int y = pOffset + RoundEven((pFieldHeight - TextHeight(QStringLiteral("ABC"))) / 2.0);
    SetPenColor(kGrey);
    FCanvas.setBrush(Qt::white);
    FFontColor = Qt::black;
    const QString analysis =
        Environment ? Environment->GetPropertyText(QStringLiteral("Variable.CephalometricAnalysis")) : QString();
    TextOut(xOffset + RoundEven(0.5 * pFieldWidth - 0.5 * TextWidth(analysis)), y, analysis);
    int a = 1;
    const QFont font = FCanvas.font();
    const auto caption = [&](const QString& text) {
        // A caption wider than its block is set smaller instead of running into the next one.
        QFont fitted = font;
        while (TextWidth(text) > pFieldWidth * 0.96 && fitted.pointSizeF() > 6) {
            fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
            FCanvas.setFont(fitted);
        }
        TextOut(xOffset + RoundEven(pFieldWidth * (a + 0.5) - 0.5 * TextWidth(text)), y, text);
        FCanvas.setFont(font);
        const int x = xOffset + pFieldWidth * (a + 1) - 1;
        FCanvas.drawLine(x, pOffset, x, pOffset + pFieldHeight - 1);
        ++a;
    };
    if (!Patient)
        return;
    if (const IXMLStagesPtr stages = Patient->Stages())
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>())
            if (stage->Visible() && stage->GetAnalysis(view))
                caption(StageCaption(stage));
    if (const IXMLSimulationsPtr sims = Patient->Simulations())
        for (const IXMLSimulationPtr& sim : sims->ChildrenAs<IXMLSimulation>())
            if (sim->Visible() && sim->GetAnalysis(view))
                caption(SimulationCaption(sim));
}

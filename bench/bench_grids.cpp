// The document property grid on a fully digitized stage of five views (the
// stage the generated nine-stage benchmark patient repeats), recomputed so that
// its derived landmarks and variables are there: showing the stage folded,
// unfolding every row, and rewriting every value from the document, each against
// a bare walk of the same subtree that reads every element's name and text.
// Each time is the fastest of several runs; the ratios are what to compare.

#include "Prompter.h"
#include "ValueListEditorExt.h"
#include "ui/ValueListEditorTextbook.h" // the stage as the grid tests load it

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 7;

// The fastest of kRuns runs of work, in milliseconds; prepare runs untimed before each.
double Fastest(const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Every element's name and text below node, what any grid of the subtree reads at
// least; counts the elements into elements and their characters into chars.
void Walk(const IXMLNodePtr& node, int& elements, qsizetype& chars)
{
    for (const IXMLNodePtr& c : node->ChildNodes()) {
        ++elements;
        chars += c->NodeName().size() + c->Text().size();
        Walk(c, elements, chars);
    }
}

void FoldAll(const IXMLNodePtr& node)
{
    for (const IXMLNodePtr& c : node->ChildNodes()) {
        c->RemoveAttribute(QStringLiteral("Expanded"));
        FoldAll(c);
    }
}

void UnfoldAll(TValueListEditorExt& grid)
{
    for (int row = 0; row < grid.RowCount(); ++row)
        if (TValueListEditor::IsFoldable(grid.GetNode(row)) && !TValueListEditorExt::Expanded(grid.GetNode(row)))
            grid.ExpandRow(row);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TAnsweringPrompter prompter;
    TPrompterScope scope(&prompter);

    TShippedDefinitions d;
    TTextbookStage textbook(d);
    const IXMLNodePtr stage = textbook.Stage;
    TValueListEditorExt grid;
    grid.resize(400, 800);
    textbook.Attach(grid);

    int elements = 0;
    qsizetype chars = 0;
    const double walk = Fastest([&] { elements = 0; }, [&] { Walk(stage, elements, chars); });
    const double show = Fastest([&] { FoldAll(stage); }, [&] { grid.SetRootNode(stage); });
    const double unfold = Fastest(
        [&] {
            FoldAll(stage);
            grid.SetRootNode(stage);
        },
        [&] { UnfoldAll(grid); });
    const int rows = grid.RowCount();
    const double update = Fastest([] {}, [&] { grid.ForcedUpdate(); });

    std::printf("Stage of %d elements, %d rows unfolded; fastest of %d runs\n", elements, rows, kRuns);
    std::printf("  bare walk        %8.3f ms\n", walk);
    std::printf("  SetRootNode      %8.3f ms  %6.1f times the walk\n", show, show / walk);
    std::printf("  unfold all       %8.3f ms  %6.1f times the walk\n", unfold, unfold / walk);
    std::printf("  ForcedUpdate     %8.3f ms  %6.1f times the walk\n", update, update / walk);
    return 0;
}

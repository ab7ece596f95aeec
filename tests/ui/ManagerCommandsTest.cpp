#include "UiFixture.h"

#include "Maindata.h"

namespace {

// Sets a main-data element's text, making it when asked; a null text removes the element.
void SetMaindataText(const IXMLMaindataPtr& md, const QString& name, const char* text)
{
    IXMLNodePtr node = md->ChildNode(name);
    if (!text) {
        if (node)
            md->RemoveChild(node);
        return;
    }
    if (!node)
        node = md->AddChild(name);
    node->SetText(QString::fromUtf8(text));
}

} // namespace

class ManagerCommands : public UiFixture {};

TEST_F(ManagerCommands, ThePatientFolderNameJoinsIdentifierAndPersonNumber)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    const IXMLMaindataPtr md = form.Patient()->Maindata();
    ASSERT_NE(md, nullptr);
    struct Case {
        const char* identifier;
        const char* cpr;
        const char* folder;
    };
    for (const Case& c : {Case {"1234", "010203-4567", "1234 010203-4567"}, Case {"1234", nullptr, "1234"},
             Case {"1234", "", "1234"}, Case {"1234", "      -    ", "1234"},
             Case {nullptr, "010203-4567", "010203-4567"}, Case {"", "010203-4567", "010203-4567"},
             Case {nullptr, "      -    ", ""}, Case {"", nullptr, ""}, Case {nullptr, nullptr, ""}}) {
        SCOPED_TRACE(std::string(c.identifier ? c.identifier : "(none)") + " / " + (c.cpr ? c.cpr : "(none)"));
        SetMaindataText(md, "Identifier", c.identifier);
        SetMaindataText(md, "CPR", c.cpr);
        EXPECT_EQ(form.GetPatientFolderName(), QString::fromUtf8(c.folder));
    }
    form.Modified = false;
}

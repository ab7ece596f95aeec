#include "Prompter.h"

#include <gtest/gtest.h>

TEST(Prompter, CautiousAnswerChangesLeast)
{
    const std::vector<std::pair<TPromptButtons, EPromptButton>> cases{
        {PBYesNoCancel, PBCancel}, {PBYesNo, PBNo}, {PBOverwrite, PBNo},
        {PBYes | PBYesToAll | PBNoToAll, PBNoToAll}, {PBOk, PBOk}, {PBYes, PBYes}, {0, PBOk}};
    for (const auto& [buttons, answer] : cases)
        EXPECT_EQ(CautiousAnswer(buttons), answer) << buttons;
}

TEST(Prompter, InstalledPrompterAnswersFromItsQueueThenByDefault)
{
    TAnsweringPrompter p;
    p.QueueAnswer(PBYes);
    p.DefaultAnswer = PBNo;
    {
        TPrompterScope scope(&p);
        EXPECT_EQ(AskYesNoCancel("Save changes to patient?"), PBYes);
        EXPECT_EQ(AskYesNoCancel("again"), PBNo);
        EXPECT_EQ(Prompter().Ask("ok only", PBOk), PBOk); // the default is not offered
        ShowError("Invalid CPR: 1", {"first", "second"});
    }
    EXPECT_NE(&Prompter(), &p);
    ASSERT_EQ(p.Questions.size(), 3u);
    EXPECT_EQ(p.Questions[0].Text, "Save changes to patient?");
    ASSERT_EQ(p.Messages.size(), 1u);
    EXPECT_EQ(p.Messages[0].Kind, MKError);
    EXPECT_EQ(p.Messages[0].Details, QStringList({"first", "second"}));
}

TEST(Prompter, FallbackNeverAgrees)
{
    SetPrompter(nullptr);
    EXPECT_EQ(AskYesNoCancel("Delete?"), PBCancel);
    EXPECT_EQ(AskYesNo("Delete?"), PBNo);
}

TEST(Prompter, FallbackWritesTheAnswersName)
{
    SetPrompter(nullptr);
    struct Case {
        TPromptButtons buttons;
        const char* says;
    };
    for (const Case& c : {Case{PBYesNoCancel, "(answered Cancel without a user)"},
                          Case{PBYesNo, "(answered No without a user)"},
                          Case{PBYes | PBYesToAll | PBNoToAll, "(answered No to All without a user)"},
                          Case{PBOk, "(answered OK without a user)"}}) {
        testing::internal::CaptureStderr();
        Prompter().Ask("Replace?", c.buttons);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(PromptButtonName(PBYesToAll), "Yes to All");
}

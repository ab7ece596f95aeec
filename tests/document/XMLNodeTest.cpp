#include "KalvoErrors.h"
#include "XMLNode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace {

// A tiny family: a shelf of books, each book with a flag kept only in memory.
class IXMLBook : public virtual IXMLNode {
public:
    virtual QString Title() const = 0;
    virtual bool Marked() const = 0;
    virtual void SetMarked(bool) = 0;
};
using IXMLBookPtr = std::shared_ptr<IXMLBook>;

class TXMLBook : public TXMLNode, public virtual IXMLBook {
public:
    QString Title() const override { return ChildText("Title"); }
    bool Marked() const override { return FMarked; }
    void SetMarked(bool m) override { FMarked = m; }

private:
    bool FMarked = false;
};

class IXMLShelf : public virtual IXMLNode {
public:
    virtual int Changes() const = 0;
};

class TXMLShelf : public TXMLNode, public virtual IXMLShelf {
public:
    int Changes() const override { return FChanges; }
    bool AppendBooks(std::string_view xml, size_t count, std::vector<TXMLBook*>& bound)
    {
        return AppendChildrenAs<TXMLBook>(xml, "Book", count, bound);
    }
    // A new child appended as the layer's own classes append theirs.
    TXMLNode* AppendNamed(const char* name) { return AppendChildAs<TXMLNode>(name); }

protected:
    void RegisterChildNodes() override
    {
        RegisterChildNode("Book", MakeNode<TXMLBook>);
        RegisterChildNode("Later", "test.Later");
    }
    void ChildListChanged() override { ++FChanges; }

private:
    int FChanges = 0;
};

const char* kShelf =
    "<Shelf>\n"
    "  <Book><Title>A</Title></Book>\n"
    "  text between\n"
    "  <!-- a comment -->\n"
    "  <Book><Title>B</Title></Book>\n"
    "  <Other/>\n"
    "  <Book><Title>C</Title></Book>\n"
    "</Shelf>";

struct Shelf {
    TXMLDocument doc;
    std::shared_ptr<IXMLShelf> root;
    Shelf()
    {
        doc.RegisterRootClass("Shelf", MakeNode<TXMLShelf>);
        doc.LoadFromXML(QByteArray(kShelf));
        root = doc.Root<IXMLShelf>();
    }
    IXMLBookPtr book(int i) const { return std::dynamic_pointer_cast<IXMLBook>(root->Child(i)); }
};

} // namespace

TEST(XMLNode, RepeatedLookupsReturnTheSameBinding)
{
    Shelf s;
    ASSERT_TRUE(s.root);
    EXPECT_EQ(s.root.get(), s.doc.Root<IXMLShelf>().get());
    EXPECT_EQ(s.root->ChildNode("Book").get(), s.root->Child(0).get());
    EXPECT_EQ(s.root->ChildNodes()[3].get(), s.root->ChildNodesNamed("Book")[2].get());
    // The parent of a child is the parent's one binding.
    EXPECT_EQ(s.root->Child(0)->ParentNode().get(), dynamic_cast<IXMLNode*>(s.root.get()));
}

TEST(XMLNode, ListsSkipTextAndComments)
{
    Shelf s;
    EXPECT_EQ(s.root->ChildCount(), 4);
    EXPECT_EQ(s.root->Child(3)->NodeName(), "Book");
    EXPECT_EQ(s.root->Child(4), nullptr);
    EXPECT_EQ(s.root->Child(-1), nullptr);
    EXPECT_EQ(s.root->ChildrenAs<IXMLBook>().size(), 3u);
    EXPECT_EQ(s.book(2), nullptr);
}

TEST(XMLNode, RegisteredNamesGetTheirClassOthersArePlain)
{
    Shelf s;
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(s.root->Child(0)));
    EXPECT_FALSE(std::dynamic_pointer_cast<IXMLBook>(s.root->ChildNode("Other")));
    EXPECT_EQ(s.root->ChildNode("Missing"), nullptr);
    EXPECT_EQ(s.root->ChildText("Missing"), "");
}

TEST(XMLNode, SlotFilledByAHigherLibraryBindsItsClass)
{
    TXMLClassRegistry::Register("test.Later", MakeNode<TXMLBook>);
    Shelf s;
    auto later = s.root->AddChild("Later");
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(later));
}

TEST(XMLNode, FlagSurvivesAReorder)
{
    Shelf s;
    auto c = s.book(3);
    c->SetMarked(true);
    s.root->MoveChild(3, 0);
    EXPECT_EQ(s.book(0).get(), c.get());
    EXPECT_TRUE(s.book(0)->Marked());
    EXPECT_EQ(s.book(0)->Title(), "C");
    s.root->MoveChild(0, 3);
    EXPECT_EQ(s.root->Child(3).get(), dynamic_cast<IXMLNode*>(c.get()));
    EXPECT_TRUE(s.book(3)->Marked());
    EXPECT_EQ(s.root->IndexOf(c), 3);
}

TEST(XMLNode, MoveChildEndsAtTheGivenPosition)
{
    struct Row { int from, to; const char* order; };
    const Row rows[] = {
        {0, 2, "BOA"},  {2, 0, "OAB"}, {1, 1, "ABO"}, {0, 9, "BOA"}, {5, 0, "ABO"},
    };
    for (const Row& r : rows) {
        TXMLDocument d;
        d.LoadFromXML(QByteArray("<R><A/><B/><O/></R>"));
        auto root = d.DocumentElement();
        root->MoveChild(r.from, r.to);
        QString order;
        for (auto& c : root->ChildNodes())
            order += c->NodeName();
        EXPECT_EQ(order, QString(r.order)) << r.from << " -> " << r.to;
    }
}

TEST(XMLNode, RemoveDetachesTheWholeSubtree)
{
    Shelf s;
    auto b = s.book(0);
    b->SetMarked(true);
    auto title = b->ChildNode("Title");
    s.root->RemoveChild(b);
    EXPECT_FALSE(b->IsBound());
    EXPECT_FALSE(title->IsBound());
    EXPECT_EQ(b->Title(), "");
    EXPECT_EQ(title->ParentNode(), nullptr);
    EXPECT_THROW(title->SetText("x"), EXMLError);
    EXPECT_EQ(s.root->ChildCount(), 3);

    // pugixml may reuse the freed memory: the new element must get a new binding.
    auto added = s.root->AddChild("Book");
    auto addedBook = std::dynamic_pointer_cast<IXMLBook>(added);
    ASSERT_TRUE(addedBook);
    EXPECT_NE(addedBook.get(), b.get());
    EXPECT_FALSE(addedBook->Marked());
    added->AddChild("Title")->SetText("New");
    EXPECT_EQ(addedBook->Title(), "New");
}

TEST(XMLNode, ChangesNotifyTheParentBinding)
{
    Shelf s;
    const int before = s.root->Changes();
    s.root->AddChild("Book");
    s.root->MoveChild(0, 1);
    s.root->RemoveChildAt(0);
    s.root->Child(0)->SetAttribute("Id", "x");
    EXPECT_EQ(s.root->Changes(), before + 4);
    EXPECT_TRUE(s.doc.Modified());
}

TEST(XMLNode, InsertAndCopy)
{
    Shelf s;
    s.root->InsertChild("First", 0);
    EXPECT_EQ(s.root->Child(0)->NodeName(), "First");
    auto copy = s.root->InsertCopy(s.root->Child(1), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<IXMLBook>(copy)->Title(), "A");
    EXPECT_NE(copy.get(), s.root->Child(2).get());

    TXMLDocument other;
    auto r = other.CreateRoot("Other");
    auto c = r->AppendCopy(s.root->Child(2));
    EXPECT_EQ(c->ChildText("Title"), "A");
    EXPECT_THROW(r->AppendCopy(nullptr), EXMLError);
}

TEST(XMLNode, TextAttributesAndUnicode)
{
    TXMLDocument d;
    auto r = d.CreateRoot("R");
    EXPECT_FALSE(r->SetChildText("Name", "x"));
    EXPECT_FALSE(r->HasChildNode("Name"));
    EXPECT_TRUE(r->SetChildText("Name", QString::fromUtf8("Søren Ærø"), true));
    EXPECT_EQ(r->ChildText("Name"), QString::fromUtf8("Søren Ærø"));
    r->SetAttribute("Id", QString::fromUtf8("å"));
    EXPECT_EQ(r->GetAttribute("Id"), QString::fromUtf8("å"));
    EXPECT_EQ(r->GetAttribute("None"), "");
    EXPECT_FALSE(r->HasAttribute("None"));
    r->RemoveAttribute("Id");
    EXPECT_FALSE(r->HasAttribute("Id"));
}

TEST(XMLNode, SavesIndentedWithCrLfAndNoDeclaration)
{
    TXMLDocument d;
    auto r = d.CreateRoot("Patient");
    r->AddChild("A")->SetText("1");
    const QByteArray out = d.SaveToXML();
    EXPECT_EQ(out, QByteArray("<Patient>\r\n  <A>1</A>\r\n</Patient>\r\n"));
}

TEST(XMLNode, FileRoundTripAndParseErrorsNameTheLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.xml");
    {
        TXMLDocument d;
        d.CreateRoot("R")->AddChild("Text")->SetText(QString::fromUtf8("line1\nline2 ø"));
        d.SaveToFile(path);
        EXPECT_FALSE(d.Modified());
    }
    TXMLDocument d;
    d.LoadFromFile(path);
    EXPECT_EQ(d.DocumentElement()->ChildText("Text"), QString::fromUtf8("line1\nline2 ø"));

    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<R>\n<A>\n</B>\n</R>");
    bad.close();
    try {
        d.LoadFromFile(bad.fileName());
        FAIL() << "no parse error";
    } catch (const EXMLParseError& e) {
        EXPECT_EQ(e.Line(), 3);
        EXPECT_TRUE(e.Message().contains("bad.xml"));
    }
    EXPECT_EQ(d.DocumentElement(), nullptr);
    EXPECT_THROW(d.LoadFromFile(dir.filePath("missing.xml")), EFileError);
}

TEST(XMLNode, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.xml");
    TXMLDocument d;
    d.CreateRoot("Old");
    d.SaveToFile(path);
    TXMLDocument other;
    other.CreateRoot("New");
    EXPECT_THROW(other.SaveToFile(dir.filePath("no/such/dir/x.xml")), EFileError);
    TXMLDocument back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.DocumentElement()->NodeName(), "Old");
}

TEST(XMLNode, DocumentDestructionAndReloadUnbindEveryHandle)
{
    IXMLNodePtr kept;
    {
        Shelf s;
        kept = s.root->Child(0);
        s.doc.LoadFromXML(QByteArray("<Shelf/>"));
        EXPECT_FALSE(kept->IsBound());
        kept = s.doc.DocumentElement();
    }
    EXPECT_FALSE(kept->IsBound());
    EXPECT_EQ(kept->ChildCount(), 0);
    EXPECT_EQ(kept->OwnerDocument(), nullptr);
}

TEST(XMLNode, DoctypeIsNotExpanded)
{
    TXMLDocument d;
    // pugixml never resolves entities from a DTD; the reference stays unexpanded or fails.
    const QByteArray xml = "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R>&x;</R>";
    try {
        d.LoadFromXML(xml);
        EXPECT_FALSE(d.DocumentElement()->Text().contains("root:"));
    } catch (const EXMLParseError&) {
    }
}

namespace {

// A second family that uses the name "Book" for another class, and a shelf
// that replaces its base's class for "Book".
class IXMLFolder : public virtual IXMLNode {};
class TXMLFolder : public TXMLNode, public virtual IXMLFolder {};

class TXMLCabinet : public TXMLNode {
protected:
    void RegisterChildNodes() override
    {
        RegisterChildNode("Book", MakeNode<TXMLFolder>);
        RegisterChildNode("Shelf", MakeNode<TXMLShelf>);
        // A factory that is not a plain function takes the general road.
        const int made = 0;
        RegisterChildNode("Drawer", [made] { return made == 0 ? MakeNode<TXMLFolder>() : nullptr; });
    }
};

class TXMLFolderShelf : public TXMLShelf {
protected:
    void RegisterChildNodes() override
    {
        TXMLShelf::RegisterChildNodes();
        RegisterChildNode("Book", MakeNode<TXMLFolder>);
    }
};

} // namespace

TEST(XMLNode, ChildClassDependsOnTheParentsClass)
{
    TXMLDocument d;
    d.RegisterRootClass("Cabinet", MakeNode<TXMLCabinet>);
    d.LoadFromXML(QByteArray("<Cabinet><Book/><Shelf><Book/></Shelf><Drawer/><Other/></Cabinet>"));
    const IXMLNodePtr cabinet = d.DocumentElement();
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->Child(0)));
    EXPECT_FALSE(std::dynamic_pointer_cast<IXMLBook>(cabinet->Child(0)));
    // The same name one level down, under a shelf, is a book.
    const IXMLNodePtr shelfBook = cabinet->Child(1)->Child(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(shelfBook));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->Child(2)));
    EXPECT_FALSE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->Child(3)));
    // Elements added through the layer get the class that binding finds.
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->AddChild("Book")));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(cabinet->Child(1)->AddChild("Book")));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->InsertCopy(shelfBook, 0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(cabinet->AddChild("Drawer")));
    const auto cabinetNode = std::dynamic_pointer_cast<TXMLNode>(cabinet);
    EXPECT_TRUE(cabinetNode->ChildFactory("Book"));
    EXPECT_FALSE(cabinetNode->ChildFactory("Other"));

    // A derived class that registers the name again replaces its base's class.
    TXMLDocument f;
    f.RegisterRootClass("Shelf", MakeNode<TXMLFolderShelf>);
    f.LoadFromXML(QByteArray("<Shelf><Book/><Later/></Shelf>"));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLFolder>(f.DocumentElement()->Child(0)));
    EXPECT_FALSE(std::dynamic_pointer_cast<IXMLBook>(f.DocumentElement()->AddChild("Book")));
}

TEST(XMLNode, AppendedChildrenTakeTheirOwnParentsClassEachTime)
{
    // Appends alternate between parents whose classes bind one name differently,
    // and between names written into one buffer.
    Shelf s;
    TXMLDocument f;
    f.RegisterRootClass("Shelf", MakeNode<TXMLFolderShelf>);
    f.LoadFromXML(QByteArray("<Shelf/>"));
    auto* books = dynamic_cast<TXMLShelf*>(s.root.get());
    auto* folders = dynamic_cast<TXMLShelf*>(f.DocumentElement().get());
    ASSERT_TRUE(books && folders);
    char name[8];
    for (int i = 0; i < 2; ++i) {
        std::strcpy(name, "Book");
        EXPECT_TRUE(dynamic_cast<IXMLBook*>(books->AppendNamed(name)));
        EXPECT_TRUE(dynamic_cast<IXMLFolder*>(folders->AppendNamed(name)));
        std::strcpy(name, "Other");
        EXPECT_FALSE(dynamic_cast<IXMLBook*>(books->AppendNamed(name)));
        std::strcpy(name, "Book");
        EXPECT_TRUE(dynamic_cast<IXMLBook*>(books->AppendNamed(name)));
    }
    // A slot filled between two appends of its name is read for the second.
    const TXMLNodeFactory before = TXMLClassRegistry::Find("test.Later");
    TXMLClassRegistry::Register("test.Later", TXMLNodeFactory());
    EXPECT_FALSE(dynamic_cast<IXMLBook*>(books->AppendNamed("Later")));
    TXMLClassRegistry::Register("test.Later", MakeNode<TXMLBook>);
    EXPECT_TRUE(dynamic_cast<IXMLBook*>(books->AppendNamed("Later")));
    TXMLClassRegistry::Register("test.Later", before);
    EXPECT_EQ(books->ChildCount(), 4 + 2 * 3 + 2);
}

TEST(XMLNode, SlotFilledOrReplacedAfterItsParentWasUsed)
{
    const TXMLNodeFactory before = TXMLClassRegistry::Find("test.Later");
    TXMLClassRegistry::Register("test.Later", TXMLNodeFactory());
    Shelf s;
    EXPECT_FALSE(std::dynamic_pointer_cast<IXMLBook>(s.root->AddChild("Later")));
    // The shelf's table is made by now; the slot is read at each use.
    TXMLClassRegistry::Register("test.Later", MakeNode<TXMLBook>);
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(s.root->AddChild("Later")));
    TXMLDocument d;
    d.RegisterRootClass("Shelf", MakeNode<TXMLShelf>);
    d.LoadFromXML(QByteArray("<Shelf><Later/></Shelf>"));
    EXPECT_TRUE(std::dynamic_pointer_cast<IXMLBook>(d.DocumentElement()->Child(0)));
    TXMLClassRegistry::Register("test.Later", before);
}

TEST(XMLNode, RemovingASubtreeDropsItsBindingsAndKeepsTheOthers)
{
    Shelf s;
    const IXMLNodePtr first = s.root->Child(0);
    const IXMLNodePtr title = first->ChildNode("Title");
    const IXMLNodePtr deep = title->AddChild("Deep")->AddChild("Deeper");
    const IXMLNodePtr other = s.root->Child(1);
    const IXMLNodePtr otherTitle = other->ChildNode("Title");
    // An element inside the removed one that was never bound stays unbound.
    s.root->Child(0)->Node().append_child("Raw").append_child("Inner");
    const size_t bound = s.doc.BindingCount();
    s.root->RemoveChild(first);
    EXPECT_EQ(s.doc.BindingCount(), bound - 4);
    for (const IXMLNodePtr& gone : {first, title, deep})
        EXPECT_FALSE(gone->IsBound());
    EXPECT_EQ(deep->ParentNode(), nullptr);
    // The rest keep their bindings, found again as the same objects.
    EXPECT_TRUE(other->IsBound());
    EXPECT_EQ(s.root->Child(0).get(), other.get());
    EXPECT_EQ(other->ChildNode("Title").get(), otherTitle.get());
    EXPECT_EQ(otherTitle->Text(), "B");

    // Removing an element without a binding leaves every binding alone.
    const size_t left = s.doc.BindingCount();
    s.root->RemoveChildAt(2);
    EXPECT_EQ(s.doc.BindingCount(), left);
    EXPECT_EQ(s.root->ChildCount(), 2);
    s.root->RemoveAllChildren();
    EXPECT_FALSE(other->IsBound());
    EXPECT_FALSE(otherTitle->IsBound());
    EXPECT_EQ(s.doc.BindingCount(), 1u);
}

TEST(XMLNode, PlainBindingsOfElements)
{
    Shelf s;
    TXMLDocument other;
    other.LoadFromXML(QByteArray("<Shelf><Book/></Shelf>"));
    const pugi::xml_node book = s.doc.Raw().document_element().child("Book");
    EXPECT_EQ(s.doc.ExistingBindingOf(book), nullptr);
    TXMLNode* b = s.doc.BindingOf(book);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s.doc.ExistingBindingOf(book), b);
    EXPECT_EQ(dynamic_cast<IXMLNode*>(b), s.root->Child(0).get());
    EXPECT_EQ(s.doc.BindingOf(book.first_child().first_child()), nullptr); // the title's text
    EXPECT_EQ(s.doc.BindingOf(pugi::xml_node()), nullptr);
    // An element of another document is never bound here, nor are its ancestors.
    const size_t count = s.doc.BindingCount();
    EXPECT_EQ(s.doc.BindingOf(other.Raw().document_element().child("Book")), nullptr);
    EXPECT_EQ(s.doc.Bind(other.Raw().document_element()), nullptr);
    EXPECT_EQ(s.doc.BindingCount(), count);
    EXPECT_EQ(other.BindingCount(), 0u);
}

namespace {

// A binding that counts how often it was told it left its document, and may
// keep a handle of its first child, as the model's caches keep child handles.
class TXMLWatched : public TXMLNode {
public:
    int Detaches = 0;
    IXMLNodePtr KeptChild;

protected:
    void RegisterChildNodes() override { RegisterChildNode("W", MakeNode<TXMLWatched>); }
    void Detached() override
    {
        ++Detaches;
        KeptChild.reset();
    }
};

} // namespace

TEST(XMLNode, DestroyingADocumentUnbindsWhatIsHeldElsewhereAndFreesTheRest)
{
    std::vector<std::shared_ptr<TXMLWatched>> held;
    std::vector<std::weak_ptr<TXMLNode>> all;
    std::weak_ptr<TXMLNode> keptOnly; // held by another binding alone
    {
        TXMLDocument doc;
        doc.RegisterRootClass("W", MakeNode<TXMLWatched>);
        doc.LoadFromXML(QByteArray("<W/>"));
        auto root = std::dynamic_pointer_cast<TXMLWatched>(doc.DocumentElement());
        for (int i = 0; i < 3000; ++i) {
            auto w = std::dynamic_pointer_cast<TXMLWatched>(root->AddChild("W"));
            ASSERT_TRUE(w);
            auto inner = std::dynamic_pointer_cast<TXMLWatched>(w->AddChild("W"));
            all.push_back(w);
            all.push_back(inner);
            if (i % 7 == 0)
                held.push_back(w);
            // Every third one keeps its child's handle; some of them are held elsewhere too.
            if (i % 3 == 0)
                w->KeptChild = inner;
            if (i == 3)
                keptOnly = inner;
        }
        EXPECT_EQ(doc.BindingCount(), 6001u);
        held.push_back(root);
    }
    for (const auto& w : held) {
        EXPECT_FALSE(w->IsBound());
        EXPECT_EQ(w->OwnerDocument(), nullptr);
        EXPECT_EQ(w->ChildCount(), 0);
        EXPECT_EQ(w->ParentNode(), nullptr);
        EXPECT_TRUE(w->NodeName().isEmpty());
        EXPECT_EQ(w->Detaches, 1);
        EXPECT_FALSE(w->KeptChild);
    }
    // Everything not held elsewhere is gone, including what only another binding held.
    EXPECT_TRUE(keptOnly.expired());
    size_t alive = 0;
    for (const auto& w : all)
        alive += w.expired() ? 0 : 1;
    EXPECT_EQ(alive, held.size() - 1);
}

TEST(XMLNode, ReloadUnbindsHeldBindingsAndBindsTheNewContentAfresh)
{
    TXMLDocument doc;
    doc.RegisterRootClass("W", MakeNode<TXMLWatched>);
    doc.LoadFromXML(QByteArray("<W><W/><W/></W>"));
    auto first = std::dynamic_pointer_cast<TXMLWatched>(doc.DocumentElement()->Child(0));
    ASSERT_TRUE(first);
    first->KeptChild = doc.DocumentElement()->Child(1);
    std::weak_ptr<IXMLNode> second = first->KeptChild;
    doc.LoadFromXML(QByteArray("<W><W/></W>"));
    EXPECT_FALSE(first->IsBound());
    EXPECT_EQ(first->Detaches, 1);
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(doc.BindingCount(), 0u);
    EXPECT_NE(doc.DocumentElement()->Child(0).get(), first.get());
    EXPECT_EQ(doc.BindingCount(), 2u);
}

// The handles a binding gives of itself share ownership with every other handle
// of it, while its element is in the document, after the element was removed,
// and after the document is gone; the binding ends with its last handle.
TEST(XMLNode, AHandleOfItselfSharesTheBindingsLifeBeforeAndAfterItLeaves)
{
    const auto sameOwner = [](const std::shared_ptr<const TXMLNode>& a, const IXMLNodePtr& b) {
        return a && b && !a.owner_before(b) && !b.owner_before(a) && dynamic_cast<const IXMLNode*>(a.get()) == b.get();
    };
    struct TCase {
        const char* what;
        // Ends the element's stay in the document (the document itself may go).
        std::function<void(std::unique_ptr<TXMLDocument>&, const IXMLNodePtr& held)> leave;
    };
    const TCase cases[] = {
        {"removed", [](auto& doc, const IXMLNodePtr& held) { doc->DocumentElement()->RemoveChild(held); }},
        {"parent removed", [](auto& doc, const IXMLNodePtr&) { doc->DocumentElement()->RemoveChildAt(0); }},
        {"reloaded", [](auto& doc, const IXMLNodePtr&) { doc->LoadFromXML(QByteArray("<W/>")); }},
        {"cleared", [](auto& doc, const IXMLNodePtr&) { doc->Clear(); }},
        {"document ended", [](auto& doc, const IXMLNodePtr&) { doc.reset(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = std::make_unique<TXMLDocument>();
        doc->RegisterRootClass("W", MakeNode<TXMLWatched>);
        doc->LoadFromXML(QByteArray("<W><W><W/></W><W/></W>"));
        // The inner element for the removals of its parent, the outer one otherwise.
        const bool inner = std::strcmp(c.what, "parent removed") == 0;
        IXMLNodePtr held = inner ? doc->DocumentElement()->Child(0)->Child(0) : doc->DocumentElement()->Child(0);
        auto* b = dynamic_cast<TXMLWatched*>(held.get());
        ASSERT_NE(b, nullptr);
        // One element that only the document holds, watched through a weak handle of its own.
        std::weak_ptr<TXMLNode> unheld = dynamic_cast<TXMLNode*>(doc->DocumentElement()->Child(1).get())->weak_from_this();
        EXPECT_TRUE(sameOwner(b->shared_from_this(), held));
        EXPECT_TRUE(sameOwner(std::as_const(*b).shared_from_this(), held));
        EXPECT_TRUE(sameOwner(b->weak_from_this().lock(), held));
        const std::weak_ptr<TXMLNode> watch = b->weak_from_this();

        c.leave(doc, held);
        EXPECT_FALSE(b->IsBound());
        EXPECT_EQ(b->Detaches, 1);
        EXPECT_TRUE(sameOwner(b->shared_from_this(), held));
        EXPECT_TRUE(sameOwner(b->weak_from_this().lock(), held));
        EXPECT_FALSE(watch.expired());
        // A handle asked of it now keeps it as any other does.
        IXMLNodePtr later = std::exchange(held, nullptr);
        std::shared_ptr<TXMLNode> own = b->shared_from_this();
        later.reset();
        EXPECT_FALSE(watch.expired());
        EXPECT_TRUE(own->NodeName().isEmpty());
        EXPECT_EQ(own->ChildCount(), 0);
        EXPECT_THROW(own->SetText("x"), EXMLError);
        own.reset();
        EXPECT_TRUE(watch.expired());
        if (c.what == std::string("removed")) {
            EXPECT_FALSE(unheld.expired());
        }
        doc.reset();
        EXPECT_TRUE(unheld.expired());
    }

    // A binding that never had an element gives no handle of itself.
    const std::shared_ptr<TXMLNode> loose = MakeNode<TXMLWatched>();
    EXPECT_TRUE(loose->weak_from_this().expired());
    EXPECT_THROW(loose->shared_from_this(), std::bad_weak_ptr);
}

// A reload puts the new nodes where the old ones were: the old handles stay
// unbound and the new elements get bindings of their own, across many blocks
// of memory.
TEST(XMLNode, ReloadedNodesInTheOldMemoryGetFreshBindings)
{
    QByteArray xml("<W>");
    for (int i = 0; i < 3000; ++i)
        xml += "<W><W/></W>";
    xml += "</W>";
    TXMLDocument doc;
    doc.RegisterRootClass("W", MakeNode<TXMLWatched>);
    std::vector<IXMLNodePtr> old;
    for (int round = 0; round < 2; ++round) {
        doc.LoadFromXML(xml);
        for (const IXMLNodePtr& n : old)
            ASSERT_FALSE(n->IsBound());
        const std::vector<IXMLNodePtr> kept = std::exchange(old, {});
        for (const IXMLNodePtr& c : doc.DocumentElement()->ChildNodes()) {
            old.push_back(c);
            old.push_back(c->Child(0));
        }
        ASSERT_EQ(doc.BindingCount(), 6001u);
        for (size_t i = 0; i < kept.size(); i += 101)
            EXPECT_NE(kept[i].get(), old[i].get());
        // Removing every other child from the middle of each block keeps the rest.
        for (size_t i = 2; i < old.size(); i += 4)
            doc.DocumentElement()->RemoveChild(old[i]);
        EXPECT_EQ(doc.BindingCount(), 6001u - 3000u);
        for (size_t i = 0; i < old.size(); ++i) {
            const bool removed = i % 4 >= 2;
            ASSERT_EQ(old[i]->IsBound(), !removed) << i;
            if (!removed) {
                ASSERT_EQ(doc.Bind(old[i]->Node()).get(), old[i].get()) << i;
            }
        }
    }
}

TEST(XMLNode, ManyChildrenUnderOneParentKeepTheirBindings)
{
    TXMLDocument doc;
    doc.RegisterRootClass("Shelf", MakeNode<TXMLShelf>);
    doc.LoadFromXML(QByteArray("<Shelf/>"));
    const IXMLNodePtr root = doc.DocumentElement();
    std::vector<IXMLNodePtr> children;
    for (int i = 0; i < 2000; ++i)
        children.push_back(root->AddChild(i % 2 ? "Book" : "Other"));
    ASSERT_EQ(root->ChildCount(), 2000);
    EXPECT_EQ(doc.BindingCount(), 2001u);
    for (int i = 0; i < 2000; i += 97) {
        EXPECT_EQ(root->Child(i).get(), children[size_t(i)].get());
        EXPECT_EQ(bool(std::dynamic_pointer_cast<IXMLBook>(children[size_t(i)])), i % 2 == 1);
    }
    // Removing every third leaves the others found as the same objects.
    for (int i = 0; i < 2000; i += 3)
        root->RemoveChild(children[size_t(i)]);
    EXPECT_EQ(doc.BindingCount(), 2001u - 667u);
    int at = 0;
    for (int i = 0; i < 2000; ++i) {
        const bool removed = i % 3 == 0;
        EXPECT_EQ(children[size_t(i)]->IsBound(), !removed);
        if (!removed) {
            ASSERT_EQ(root->Child(at++).get(), children[size_t(i)].get()) << i;
        }
    }
}

// A run of new elements parsed from one fragment is what AddChild one by one
// makes, and anything else in the fragment leaves the element as it was.
TEST(XMLNode, AppendedRunsAreWholeOrNothing)
{
    struct Case {
        const char* xml;
        size_t count;
        bool made;
        const char* lastTitle = nullptr; // of the second new book
    };
    const Case cases[] = {
        {"<Book><Title>D</Title></Book><Book><Title>E &amp; F</Title></Book>", 2, true, "E & F"},
        // References that only the last text holds still stand for their characters.
        {"<Book><Title>G</Title></Book><Book><Title>&#x48;&lt;</Title></Book>", 2, true, "H<"},
        {"<Book><Title>I</Title></Book><Book><Title>J</Title></Book>", 2, true, "J"},
        {"", 0, true},
        {"<Book/><Book/>", 3, false},
        {"<Book/><Other/>", 2, false},
        {"<Book/>text", 1, false},
        {"<Book><Title>D</Title></Book><Book>", 2, false},
        {"<Book></Title>", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Shelf s;
        auto& shelf = dynamic_cast<TXMLShelf&>(*s.root);
        const QString before = s.root->XML();
        const int children = s.root->ChildCount();
        const size_t bindings = s.doc.BindingCount();
        const int changes = shelf.Changes();
        s.doc.SetModified(false);
        std::vector<TXMLBook*> bound;
        ASSERT_EQ(shelf.AppendBooks(c.xml, c.count, bound), c.made);
        if (!c.made) {
            EXPECT_EQ(s.root->XML(), before);
            EXPECT_EQ(s.doc.BindingCount(), bindings);
            EXPECT_EQ(shelf.Changes(), changes);
            EXPECT_FALSE(s.doc.Modified());
            continue;
        }
        ASSERT_EQ(bound.size(), c.count);
        EXPECT_EQ(s.root->ChildCount(), children + int(c.count));
        // The parent hears of a run once, as it would of one new child.
        EXPECT_EQ(shelf.Changes(), changes + (c.count ? 1 : 0));
        EXPECT_EQ(s.doc.Modified(), c.count > 0);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(dynamic_cast<TXMLBook*>(s.root->Child(children + int(i)).get()), bound[i]);
        if (c.lastTitle) {
            EXPECT_EQ(s.book(children + 1)->Title(), c.lastTitle);
            // A text written over one the fragment holds is the element's own.
            s.book(children)->SetChildText("Title", "a longer title than D");
            EXPECT_EQ(s.book(children)->Title(), "a longer title than D");
            EXPECT_EQ(s.book(children + 1)->Title(), c.lastTitle);
        }
    }
}

namespace {

// Classes whose book interface lies at other distances from the node, and one
// that lacks it, so that remembered casts of one class would be wrong for the next.
class IXMLLabel : public virtual IXMLNode {
public:
    virtual int Label() const = 0;
};
class TXMLLabelledBook : public TXMLNode, public virtual IXMLLabel, public virtual IXMLBook {
public:
    int Label() const override { return 7; }
    QString Title() const override { return "labelled"; }
    bool Marked() const override { return false; }
    void SetMarked(bool) override {}
};
class TXMLLabel : public TXMLNode, public virtual IXMLLabel {
public:
    int Label() const override { return 8; }
};
class TXMLWideBook : public TXMLBook, public virtual IXMLLabel {
public:
    int Label() const override { return 9; }
    double Padding[5] = {};
};

} // namespace

TEST(XMLNode, CastsOfMixedClassesAgreeWithTheTypeInformation)
{
    const std::vector<std::shared_ptr<TXMLNode>> kinds = {
        MakeNode<TXMLBook>(), MakeNode<TXMLLabelledBook>(), MakeNode<TXMLLabel>(), MakeNode<TXMLNode>(),
        MakeNode<TXMLWideBook>(), MakeNode<TXMLShelf>(), MakeNode<TXMLWatched>(),
    };
    // Runs of one class and every change of class, in both directions.
    std::vector<size_t> order;
    for (size_t a = 0; a < kinds.size(); ++a)
        for (size_t b = 0; b < kinds.size(); ++b)
            order.insert(order.end(), {a, a, b, a, b, b});
    for (size_t k : order) {
        TXMLNode* b = kinds[k].get();
        IXMLNode* n = b;
        SCOPED_TRACE(typeid(*b).name());
        EXPECT_EQ(CastBinding<IXMLBook>(b), dynamic_cast<IXMLBook*>(b));
        EXPECT_EQ(CastBinding<IXMLLabel>(n), dynamic_cast<IXMLLabel*>(n));
        EXPECT_EQ(CastBinding<TXMLBook>(n), dynamic_cast<TXMLBook*>(n));
        const IXMLNodePtr handle = kinds[k];
        const std::shared_ptr<IXMLBook> book = CastHandle<IXMLBook>(IXMLNodePtr(handle));
        EXPECT_EQ(book.get(), dynamic_cast<IXMLBook*>(n));
        // The handle shares the binding's ownership, or is empty.
        EXPECT_EQ(book.use_count(), book ? handle.use_count() : 0);
    }
    EXPECT_EQ(CastBinding<IXMLBook>(static_cast<IXMLNode*>(nullptr)), nullptr);
    EXPECT_EQ(CastHandle<IXMLBook>(IXMLNodePtr()), nullptr);
}

#include "XMLNode.h"

#include "InputLimits.h"
#include "KalvoErrors.h"
#include "PrettyPrint.h"
#include "SaveFile.h"
#include "StringLib.h"

#include <QFile>
#include <cstring>
#include <mutex>
#include <sstream>
#include <typeindex>

// ---------------------------------------------------------------------------
// Per-class tables of child binding classes

struct TXMLNode::BindingClass {
    TXMLNodeFactory factory;
    // The factory's function when it holds a plain one (MakeNode<T> does), so
    // that making a binding does not go through the std::function.
    TXMLNodeMaker maker = nullptr;

    void Set(TXMLNodeFactory f)
    {
        factory = std::move(f);
        const TXMLNodeMaker* m = factory.target<TXMLNodeMaker>();
        maker = m ? *m : nullptr;
    }
};

namespace {

// A new binding of class cls, from the current pool.
std::shared_ptr<TXMLNode> MakeClassBinding(const TXMLNode::BindingClass* cls)
{
    if (cls && cls->maker)
        return cls->maker();
    if (cls && cls->factory)
        return cls->factory();
    return MakeNode<TXMLNode>();
}

std::shared_ptr<TXMLNode> MakeBinding(TBindingPool* pool, const TXMLNode::BindingClass* cls)
{
    const TBindingPool::TScope scope(pool);
    return MakeClassBinding(cls);
}

// FNV-1a over the bytes of a name, with its length: a child's class is looked up
// by the UTF-8 name that pugixml holds, without a conversion to QString.
quint32 HashName(const char* name, size_t& length)
{
    quint32 h = 2166136261u;
    const char* p = name;
    for (; *p; ++p)
        h = (h ^ quint8(*p)) * 16777619u;
    length = size_t(p - name);
    return h;
}

} // namespace

struct TXMLNode::ChildClassTable {
    struct Entry {
        QByteArray name; // UTF-8
        quint32 hash = 0;
        BindingClass own;
        // A slot of the registry instead, read at each use: a higher library may
        // fill or replace it after this table was made.
        const BindingClass* slot = nullptr;
        const BindingClass* Class() const { return slot ? slot : &own; }
    };

    // Registers (or replaces) the class of a name.
    void Put(const QString& name, TXMLNodeFactory factory, const BindingClass* slot)
    {
        Entry e;
        e.name = name.toUtf8();
        size_t length = 0;
        e.hash = HashName(e.name.constData(), length);
        e.own.Set(std::move(factory));
        e.slot = slot;
        if (const Entry* old = Find(e.name.constData()))
            FEntries[size_t(old - FEntries.data())] = std::move(e);
        else
            FEntries.push_back(std::move(e));
        Reindex();
    }

    // The entry of a UTF-8 name; null when the name is not registered.
    const Entry* Find(const char* name) const
    {
        if (FIndex.empty())
            return nullptr;
        size_t length = 0;
        const quint32 h = HashName(name, length);
        const size_t mask = FIndex.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const int at = FIndex[i];
            if (at < 0)
                return nullptr;
            const Entry& e = FEntries[size_t(at)];
            if (e.hash == h && size_t(e.name.size()) == length && std::memcmp(e.name.constData(), name, length) == 0)
                return &e;
        }
    }

private:
    void Reindex()
    {
        size_t size = 8;
        while (size < FEntries.size() * 2)
            size *= 2;
        FIndex.assign(size, -1);
        const size_t mask = size - 1;
        for (size_t k = 0; k < FEntries.size(); ++k) {
            size_t i = FEntries[k].hash & mask;
            while (FIndex[i] >= 0)
                i = (i + 1) & mask;
            FIndex[i] = int(k);
        }
    }

    std::vector<Entry> FEntries;
    // Open addressing over the entries by hash: an entry's position, -1 where
    // empty; at most half full, so that a probe stays short.
    std::vector<int> FIndex;
};

namespace {

std::unordered_map<std::type_index, TXMLNode::ChildClassTable*>& ClassTables();
// The table that a class's RegisterChildNodes fills, on the thread that fills it.
thread_local TXMLNode::ChildClassTable* gFilling = nullptr;

// Guards the class tables and the registry's slots: documents are used on
// several threads at once (one document on one thread), and a class's table is
// made when the first binding of the class is used, on whichever thread that
// is. Taken only where a thread meets a class it has not looked up before.
std::recursive_mutex& ClassLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The registry's slots. A slot's class keeps its address for the whole run, so
// that the tables naming it read it in place.
std::unordered_map<QString, std::unique_ptr<TXMLNode::BindingClass>>& Slots()
{
    static auto* table = new std::unordered_map<QString, std::unique_ptr<TXMLNode::BindingClass>>();
    return *table;
}

TXMLNode::BindingClass* SlotClass(const QString& slot)
{
    std::unique_ptr<TXMLNode::BindingClass>& c = Slots()[slot];
    if (!c)
        c = std::make_unique<TXMLNode::BindingClass>();
    return c.get();
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments;

bool IsElement(const pugi::xml_node& n) { return n.type() == pugi::node_element; }

// The first node, in document order, for which found(node, level) holds; null when
// none does. pugixml's own walk steps through the tree without a call into the
// library per step, where a walk of ours would ask for every sibling, child and
// parent, and every document opened is walked whole. The level of a node is
// its depth below the document: 1 for the root element and the nodes beside it.
template <class F>
pugi::xml_node FirstNodeWhere(pugi::xml_document& doc, F found)
{
    class TWalker : public pugi::xml_tree_walker {
    public:
        explicit TWalker(F& f) : FFound(f) {}
        bool for_each(pugi::xml_node& n) override
        {
            if (!FFound(n, depth() + 1))
                return true;
            Node = n;
            return false;
        }
        pugi::xml_node Node;

    private:
        F& FFound;
    };
    TWalker walker(found);
    doc.traverse(walker);
    return walker.Node;
}

// The first element, in document order, that stands deeper than depth (the root at 1); null when none does.
pugi::xml_node FirstNodeDeeperThan(pugi::xml_document& doc, int depth)
{
    // Only elements have children, so a node's level counts the elements above it.
    return FirstNodeWhere(doc, [depth](const pugi::xml_node& n, int level) { return level > depth && IsElement(n); });
}

// The first node, in document order, whose name, text or an attribute holds a
// character XML does not allow (a character reference such as "&#1;" reads as
// that character); null when there is none.
pugi::xml_node FirstNodeWithNonXmlCharacter(pugi::xml_document& doc)
{
    return FirstNodeWhere(doc, [](const pugi::xml_node& n, int) {
        if (FirstNonXmlCharacterUtf8(n.name()) >= 0 || FirstNonXmlCharacterUtf8(n.value()) >= 0)
            return true;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            if (FirstNonXmlCharacterUtf8(a.name()) >= 0 || FirstNonXmlCharacterUtf8(a.value()) >= 0)
                return true;
        return false;
    });
}

std::unordered_map<std::type_index, TXMLNode::ChildClassTable*>& ClassTables()
{
    // Lives for the whole run: tables are shared by every binding of a class.
    static auto* tables = new std::unordered_map<std::type_index, TXMLNode::ChildClassTable*>();
    return *tables;
}

} // namespace

namespace {

// The tables of the few classes last looked up, by their type information:
// every new binding looks its table up once, and the map's hash reads the
// class's name.
struct TKnownTable {
    const std::type_info* type = nullptr;
    TXMLNode::ChildClassTable* table = nullptr;
};
thread_local TKnownTable gKnownTables[8];

TKnownTable& KnownTable(const std::type_info& type)
{
    return gKnownTables[(reinterpret_cast<std::uintptr_t>(&type) >> 4) & 7];
}

} // namespace

const TXMLNode::ChildClassTable& TXMLNode::LookUpClasses() const
{
    // A binding keeps its class for life, so its table is looked up once.
    const std::type_info& type = typeid(*this);
    TKnownTable& known = KnownTable(type);
    if (known.type == &type) {
        FClasses = known.table;
        return *FClasses;
    }
    const std::lock_guard<std::recursive_mutex> guard(ClassLock());
    auto& tables = ClassTables();
    const std::type_index key(type);
    auto it = tables.find(key);
    if (it != tables.end()) {
        known = {&type, it->second};
        FClasses = it->second;
        return *FClasses;
    }
    auto* table = new ChildClassTable();
    tables.emplace(key, table);
    ChildClassTable* outer = gFilling;
    gFilling = table;
    const_cast<TXMLNode*>(this)->RegisterChildNodes();
    gFilling = outer;
    FClasses = table;
    return *table;
}

void TXMLNode::RegisterChildNode(const QString& elementName, TXMLNodeFactory factory)
{
    if (gFilling)
        gFilling->Put(elementName, std::move(factory), nullptr);
}

void TXMLNode::RegisterChildNode(const QString& elementName, const char* slot)
{
    if (gFilling)
        gFilling->Put(elementName, TXMLNodeFactory(), SlotClass(QString::fromUtf8(slot)));
}

const TXMLNode::BindingClass* TXMLNode::ChildClass(const char* elementName) const
{
    const ChildClassTable::Entry* e = Classes().Find(elementName);
    return e ? e->Class() : nullptr;
}

TXMLNodeFactory TXMLNode::ChildFactory(const QString& elementName) const
{
    const BindingClass* c = ChildClass(TUtf8(elementName).c_str());
    return c ? c->factory : TXMLNodeFactory();
}

void TXMLClassRegistry::Register(const QString& slot, TXMLNodeFactory factory)
{
    const std::lock_guard<std::recursive_mutex> guard(ClassLock());
    SlotClass(slot)->Set(std::move(factory));
}

TXMLNodeFactory TXMLClassRegistry::Find(const QString& slot)
{
    const std::lock_guard<std::recursive_mutex> guard(ClassLock());
    auto it = Slots().find(slot);
    return it == Slots().end() ? TXMLNodeFactory() : it->second->factory;
}

// ---------------------------------------------------------------------------
// TXMLNode

QString TXMLNode::NodeName() const
{
    return FDocument ? FromUtf8(FNode.name()) : QString();
}

std::shared_ptr<TXMLNode> TXMLNode::DetachedSelfHandle() const
{
    // Throws std::bad_weak_ptr when nothing holds the binding, as shared_from_this does.
    return std::shared_ptr<TXMLNode>(FDetachedSelf);
}

std::weak_ptr<TXMLNode> TXMLNode::SelfWeak() const noexcept
{
    return FOwner ? std::weak_ptr<TXMLNode>(FOwner) : FDetachedSelf;
}

IXMLNodePtr TXMLNode::ParentNode() const
{
    if (!FDocument)
        return nullptr;
    pugi::xml_node p = FNode.parent();
    return IsElement(p) ? FDocument->Bind(p) : nullptr;
}

void TXMLNode::ThrowUnbound()
{
    throw EXMLError(QStringLiteral("The element is no longer part of its document."));
}

void TXMLNode::NotifyParent(const QString& name) const
{
    if (!FDocument)
        return;
    if (TXMLNode* parent = FDocument->ExistingBindingOf(FNode.parent()))
        parent->ChildAttributeChanged(name);
}

void TXMLNode::NotifyChanged()
{
    Touch();
    ChildListChanged();
}

QString TXMLNode::Text() const
{
    return FDocument ? FromUtf8(FNode.text().get()) : QString();
}

void TXMLNode::SetText(const QString& value)
{
    RequireBound();
    FNode.text().set(TUtf8(value).c_str());
    Touch();
    if (TXMLNode* parent = FDocument->ExistingBindingOf(FNode.parent()))
        parent->ChildTextChanged();
}

bool TXMLNode::HasAttribute(const QString& name) const
{
    return FDocument && FNode.attribute(TUtf8(name).c_str());
}

QString TXMLNode::GetAttribute(const QString& name) const
{
    if (!FDocument)
        return {};
    return FromUtf8(FNode.attribute(TUtf8(name).c_str()).value());
}

void TXMLNode::SetAttribute(const QString& name, const QString& value)
{
    RequireBound();
    const TUtf8 n(name);
    pugi::xml_attribute a = FNode.attribute(n.c_str());
    if (!a)
        a = FNode.append_attribute(n.c_str());
    a.set_value(TUtf8(value).c_str());
    Touch();
    NotifyParent(name);
}

void TXMLNode::RemoveAttribute(const QString& name)
{
    if (!FDocument)
        return;
    if (FNode.remove_attribute(TUtf8(name).c_str())) {
        Touch();
        NotifyParent(name);
    }
}

QStringList TXMLNode::AttributeNames() const
{
    QStringList out;
    if (FDocument)
        for (pugi::xml_attribute a : FNode.attributes())
            out << FromUtf8(a.name());
    return out;
}

IXMLNodePtr TXMLNode::BindNode(pugi::xml_node n) const
{
    return n ? FDocument->Bind(n) : nullptr;
}

IXMLNodePtr TXMLNode::ChildNode(const QString& name) const
{
    if (!FDocument)
        return nullptr;
    return BindNode(FNode.child(TUtf8(name).c_str()));
}

bool TXMLNode::HasChildNode(const QString& name) const
{
    return FDocument && FNode.child(TUtf8(name).c_str());
}

QString TXMLNode::ChildText(const QString& name) const
{
    if (!FDocument)
        return {};
    return FromUtf8(FNode.child(TUtf8(name).c_str()).text().get());
}

bool TXMLNode::SetChildText(const QString& name, const QString& value, bool create)
{
    RequireBound();
    return SetChildTextUtf8(TUtf8(name).c_str(), TUtf8(value).c_str(), create);
}

bool TXMLNode::SetChildTextUtf8(const char* name, const char* value, bool create)
{
    RequireBound();
    pugi::xml_node c = FNode.child(name);
    if (!c) {
        if (!create)
            return false;
        c = FNode.append_child(name);
        ChildListChanged();
    }
    c.text().set(value);
    Touch();
    ChildTextChanged();
    return true;
}

pugi::xml_node TXMLNode::ElementAt(int index) const
{
    if (!FDocument || index < 0)
        return {};
    int i = 0;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling()) {
        if (!IsElement(c))
            continue;
        if (i++ == index)
            return c;
    }
    return {};
}

int TXMLNode::ChildCount() const
{
    if (!FDocument)
        return 0;
    int n = 0;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (IsElement(c))
            ++n;
    return n;
}

IXMLNodePtr TXMLNode::Child(int index) const
{
    return BindNode(ElementAt(index));
}

IXMLNodeList TXMLNode::ChildNodes() const
{
    IXMLNodeList out;
    if (!FDocument)
        return out;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (IsElement(c))
            out.push_back(FDocument->Bind(c));
    return out;
}

IXMLNodeList TXMLNode::ChildNodesNamed(const QString& name) const
{
    IXMLNodeList out;
    if (!FDocument)
        return out;
    const TUtf8 n(name);
    for (pugi::xml_node c = FNode.child(n.c_str()); c; c = c.next_sibling(n.c_str()))
        out.push_back(FDocument->Bind(c));
    return out;
}

int TXMLNode::IndexOf(const IXMLNodePtr& child) const
{
    if (!FDocument || !child || !child->IsBound())
        return -1;
    const pugi::xml_node target = child->Node();
    int i = 0;
    for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling()) {
        if (!IsElement(c))
            continue;
        if (c == target)
            return i;
        ++i;
    }
    return -1;
}

IXMLNodePtr TXMLNode::AddChild(const QString& name)
{
    return InsertChild(name, -1);
}

IXMLNodePtr TXMLNode::InsertChild(const QString& name, int index)
{
    RequireBound();
    const TUtf8 n(name);
    pugi::xml_node before = ElementAt(index);
    pugi::xml_node c = before ? FNode.insert_child_before(n.c_str(), before)
                              : FNode.append_child(n.c_str());
    if (!c)
        throw EXMLError(QStringLiteral("Cannot add the element \"%1\".").arg(name));
    NotifyChanged();
    // A new element has no binding yet and this is its parent's binding.
    return FDocument->Handle(FDocument->Attach(c, MakeBinding(FDocument->FPool, ChildClass(n.c_str()))));
}

namespace {

// The class of the child name that the last new child under a class table was
// made with: new children come in long runs of one name under one kind of
// parent (a set's landmarks, a list's variables), and a filled table never
// changes, so the class it gave stays what it would give again.
struct TLastChildClass {
    const void* table = nullptr;
    char name[16] = {};
    const TXMLNode::BindingClass* cls = nullptr;
};
thread_local TLastChildClass gLastChildClass;

} // namespace

TXMLNode* TXMLNode::AppendBoundChild(const char* name, const char* attribute, const QStringView* value)
{
    RequireBound();
    pugi::xml_node c = FNode.append_child(name);
    if (c && attribute && !c.append_attribute(attribute).set_value(TUtf8(*value).c_str())) {
        FNode.remove_child(c);
        c = pugi::xml_node();
    }
    if (!c)
        throw EXMLError(QStringLiteral("Cannot add the element \"%1\".").arg(QString::fromUtf8(name)));
    NotifyChanged();
    const ChildClassTable* table = &Classes();
    TLastChildClass& last = gLastChildClass;
    if (last.table != table || std::strcmp(last.name, name) != 0) {
        const BindingClass* cls = ChildClass(name);
        if (std::strlen(name) >= sizeof last.name)
            return FDocument->Attach(c, MakeBinding(FDocument->FPool, cls));
        last.table = table;
        std::strcpy(last.name, name);
        last.cls = cls;
    }
    return FDocument->Attach(c, MakeBinding(FDocument->FPool, last.cls));
}

namespace {

// Escapes only: a fragment is written exactly as the elements' texts read, so no
// other conversion may touch it; as a fragment, text between the elements is
// kept, and then refused, instead of dropped. Without an "&" there is nothing to
// unescape, and the parser's scans of the texts are shorter when they do not
// look for one.
unsigned FragmentOptions(std::string_view xml)
{
    return pugi::parse_fragment | (std::memchr(xml.data(), '&', xml.size()) ? pugi::parse_escapes : 0u);
}

} // namespace

bool TXMLNode::AppendBoundChildren(std::string_view xml, const char* name, size_t count, std::vector<TXMLNode*>& bound)
{
    RequireBound();
    bound.clear();
    const pugi::xml_node before = FNode.last_child();
    const auto firstNew = [&] { return before ? before.next_sibling() : FNode.first_child(); };
    const bool parsed = xml.empty() || FNode.append_buffer(xml.data(), xml.size(), FragmentOptions(xml),
                                                           pugi::encoding_utf8);
    size_t made = 0;
    bool named = parsed;
    for (pugi::xml_node c = firstNew(); c && named; c = c.next_sibling(), ++made)
        named = c.type() == pugi::node_element && std::strcmp(c.name(), name) == 0;
    if (!named || made != count) {
        // A parse that fails part way leaves what it had made.
        while (const pugi::xml_node c = firstNew())
            FNode.remove_child(c);
        return false;
    }
    if (count == 0)
        return true;
    NotifyChanged();
    const BindingClass* cls = ChildClass(name);
    bound.reserve(count);
    // One pool scope for the whole run, which binds hundreds of landmarks: each
    // scope sets and restores the thread's current pool.
    const TBindingPool::TScope scope(FDocument->FPool);
    for (pugi::xml_node c = firstNew(); c; c = c.next_sibling())
        bound.push_back(FDocument->Attach(c, MakeClassBinding(cls)));
    return true;
}

void TXMLNode::AppendEmptyChildren(std::initializer_list<const char*> names)
{
    RequireBound();
    for (const char* name : names)
        if (!FNode.append_child(name))
            throw EXMLError(QStringLiteral("Cannot add the element \"%1\".").arg(QString::fromUtf8(name)));
    NotifyChanged();
}

void TXMLNode::MoveChild(int from, int to)
{
    RequireBound();
    const int count = ChildCount();
    if (from < 0 || from >= count)
        return;
    to = std::clamp(to, 0, count - 1);
    if (from == to)
        return;
    pugi::xml_node moving = ElementAt(from);
    // Positions count the list without the moving element, so "to" is where it ends.
    if (to > from) {
        pugi::xml_node after = ElementAt(to);
        FNode.insert_move_after(moving, after);
    } else {
        pugi::xml_node before = ElementAt(to);
        FNode.insert_move_before(moving, before);
    }
    NotifyChanged();
}

IXMLNodePtr TXMLNode::AppendCopy(const IXMLNodePtr& source)
{
    return InsertCopy(source, -1);
}

IXMLNodePtr TXMLNode::InsertCopy(const IXMLNodePtr& source, int index)
{
    RequireBound();
    if (!source || !source->IsBound())
        throw EXMLError(QStringLiteral("Cannot copy an element that is no longer part of its document."));
    pugi::xml_node before = ElementAt(index);
    pugi::xml_node c = before ? FNode.insert_copy_before(source->Node(), before)
                              : FNode.append_copy(source->Node());
    if (!c)
        throw EXMLError(QStringLiteral("Cannot copy the element \"%1\".").arg(source->NodeName()));
    NotifyChanged();
    return FDocument->Handle(FDocument->Attach(c, MakeBinding(FDocument->FPool, ChildClass(c.name()))));
}

void TXMLNode::RemoveChild(const IXMLNodePtr& child)
{
    if (!FDocument || !child || !child->IsBound() || child->OwnerDocument() != FDocument)
        return;
    pugi::xml_node c = child->Node();
    if (c.parent() != FNode)
        return;
    // Keep the caller's handle alive while its binding is detached.
    IXMLNodePtr keep = child;
    FDocument->DetachSubtree(c);
    FNode.remove_child(c);
    NotifyChanged();
}

void TXMLNode::RemoveChildAt(int index)
{
    if (!FDocument)
        return;
    pugi::xml_node c = ElementAt(index);
    if (!c)
        return;
    FDocument->DetachSubtree(c);
    FNode.remove_child(c);
    NotifyChanged();
}

void TXMLNode::RemoveAllChildren()
{
    if (!FDocument)
        return;
    bool removed = false;
    for (pugi::xml_node c = FNode.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (IsElement(c)) {
            FDocument->DetachSubtree(c);
            FNode.remove_child(c);
            removed = true;
        }
        c = next;
    }
    if (removed)
        NotifyChanged();
}

QString TXMLNode::XML() const
{
    if (!FDocument)
        return {};
    std::ostringstream s;
    FNode.print(s, "  ", pugi::format_indent, pugi::encoding_utf8);
    return QString::fromStdString(s.str());
}

// ---------------------------------------------------------------------------
// TXMLDocument

TXMLDocument::TXMLDocument() : FPool(TBindingPool::Create()) {}

TXMLDocument::~TXMLDocument()
{
    DetachAll();
    FPool->Release();
}

void TXMLDocument::RegisterRootClass(const QString& elementName, TXMLNodeFactory factory)
{
    FRootClasses[elementName] = std::move(factory);
}

void TXMLDocument::Unbind(const std::shared_ptr<TXMLNode>& owner)
{
    TXMLNode* binding = owner.get();
    binding->FDetachedSelf = owner;
    binding->FDocument = nullptr;
    binding->FNode = pugi::xml_node();
    binding->Detached();
}

void TXMLDocument::DetachAll()
{
    // One pass, each binding touched once. A binding that only the document
    // holds ends here: nothing can see it again, so it goes without being
    // unbound. One held elsewhere is unbound first, and the document's
    // reference is dropped only afterwards, as Detached() may drop others.
    // A Detached() that binds anew would leave bindings behind: they go too.
    while (FBindings.Size() > 0)
        FBindings.TakeEach([](TXMLNode* b) {
            const std::shared_ptr<TXMLNode> owner = std::move(b->FOwner);
            if (owner.use_count() > 1)
                Unbind(owner);
        });
}

void TXMLDocument::DetachSubtree(pugi::xml_node node)
{
    // An element is bound only after its parent (the parent's class picks the
    // child's), so below an element without a binding there is none: the walk
    // visits the bound elements and the children of bound elements only.
    if (!FBindings.Find(node.internal_object()))
        return;
    const auto firstBound = [this](pugi::xml_node c) {
        for (; c; c = c.next_sibling())
            if (IsElement(c) && FBindings.Find(c.internal_object()))
                return c;
        return pugi::xml_node();
    };
    std::vector<std::shared_ptr<TXMLNode>> gone;
    for (pugi::xml_node n = node; n;) {
        gone.push_back(std::move(FBindings.Take(n.internal_object())->FOwner));
        pugi::xml_node next = firstBound(n.first_child());
        // Past the last bound element below n: on to the next bound sibling of
        // n or of the nearest ancestor that has one, never beyond node.
        for (pugi::xml_node up = n; !next && up != node; up = up.parent())
            next = firstBound(up.next_sibling());
        n = next;
    }
#ifndef NDEBUG
    // Every way of binding goes through the parent, and moves go under bound
    // parents only; a raw move under an unbound element would break the rule.
    std::vector<pugi::xml_node> stack{node};
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        Q_ASSERT(!FBindings.Find(n.internal_object()));
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            stack.push_back(c);
    }
#endif
    for (const auto& b : gone)
        Unbind(b);
}

void TXMLDocument::Clear()
{
    DetachAll();
    FDoc.reset();
    FModified = false;
}

void TXMLDocument::CopyFrom(const TXMLDocument& other)
{
    if (&other == this)
        return;
    DetachAll();
    FDoc.reset(other.FDoc);
    FRootClasses = other.FRootClasses;
    FFileName = other.FFileName;
    FModified = false;
}

void TXMLDocument::Parse(const QByteArray& bytes, const QString& sourceName)
{
    DetachAll();
    FDoc.reset();
    // The encoding is decided here, once for every road into a document; the parser
    // then reads UTF-8 whatever the declaration says.
    const QByteArray data = DocumentAsUtf8(bytes, sourceName, TextFormatOf(sourceName));
    pugi::xml_parse_result r = FDoc.load_buffer(data.constData(), size_t(data.size()), kParseOptions, pugi::encoding_utf8);
    if (!r) {
        FDoc.reset();
        throw EXMLParseError(sourceName, LineOfOffset(data, r.offset), QString::fromUtf8(r.description()));
    }
    if (!FDoc.document_element()) {
        FDoc.reset();
        throw EXMLParseError(sourceName, 1, QStringLiteral("No document element"));
    }
    // Everything that walks a tree may recurse per level; a deeper document is refused here, once.
    const pugi::xml_node tooDeep = FirstNodeDeeperThan(FDoc, InputLimits::MaxXMLDepth);
    if (tooDeep) {
        const int line = LineOfOffset(data, tooDeep.offset_debug());
        FDoc.reset();
        throw EXMLParseError(sourceName, line,
                             QStringLiteral("the elements are nested deeper than %1 levels").arg(InputLimits::MaxXMLDepth));
    }
    // Such a character would be written again and make a file that other readers refuse.
    // Most documents are plain ASCII, which cannot hold one: the walk is spared them.
    const bool mayHoldOne = MayHoldNonXmlCharacter(data.constData(), size_t(data.size()));
    if (const pugi::xml_node bad = mayHoldOne ? FirstNodeWithNonXmlCharacter(FDoc) : pugi::xml_node()) {
        const int line = LineOfOffset(data, bad.offset_debug());
        FDoc.reset();
        throw EXMLParseError(sourceName, line,
                             QStringLiteral("it holds a character that a document cannot hold (a control character, "
                                            "U+FFFE or U+FFFF, written or as a character reference)"));
    }
    FModified = false;
}

void TXMLDocument::LoadFromFile(const QString& fileName)
{
    const QByteArray data = ReadBoundedFile(fileName, InputLimits::MaxDocumentSize);
    try {
        Parse(data, fileName);
    } catch (const std::bad_alloc&) {
        FDoc.reset();
        throw EXMLParseError(fileName, 1, QStringLiteral("there is not enough memory to read it"));
    }
    FFileName = fileName;
}

void TXMLDocument::LoadFromXML(const QByteArray& xml)
{
    Parse(xml, QStringLiteral("<text>"));
    FFileName.clear();
}

QByteArray TXMLDocument::SaveToXML() const
{
    return PrettyPrintDocument(FDoc);
}

void TXMLDocument::SaveToFile(const QString& fileName)
{
    const QByteArray data = SaveToXML();
    SaveFileAtomically(fileName, [&](QIODevice& f) {
        if (f.write(data) != data.size())
            throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
    });
    FFileName = fileName;
    FModified = false;
}

IXMLNodePtr TXMLDocument::DocumentElement()
{
    return Bind(FDoc.document_element());
}

IXMLNodePtr TXMLDocument::CreateRoot(const QString& name)
{
    DetachAll();
    FDoc.reset();
    FDoc.append_child(TUtf8(name).c_str());
    FModified = true;
    return DocumentElement();
}

std::shared_ptr<TXMLNode> TXMLDocument::ExistingBinding(pugi::xml_node node) const
{
    TXMLNode* b = ExistingBindingOf(node);
    return b ? b->FOwner : nullptr;
}

TXMLNode* TXMLDocument::ExistingBindingOf(pugi::xml_node node) const
{
    // The node's own pointer tells an empty node, without a call into pugixml:
    // every new landmark asks this of its set's parent.
    const pugi::xml_node_struct* key = node.internal_object();
    return key ? FBindings.Find(key) : nullptr;
}

IXMLNodePtr TXMLDocument::Bind(pugi::xml_node node)
{
    if (!IsElement(node))
        return nullptr;
    if (TXMLNode* b = FBindings.Find(node.internal_object()))
        return b->FOwner;
    return Handle(BindElement(node));
}

TXMLNode* TXMLDocument::BindingOf(pugi::xml_node node)
{
    return IsElement(node) ? BindElement(node) : nullptr;
}

TXMLNode* TXMLDocument::BindElement(pugi::xml_node node)
{
    // Only elements of this document have bindings, so a found one needs no check.
    if (TXMLNode* b = FBindings.Find(node.internal_object()))
        return b;
    pugi::xml_node parent = node.parent();
    if (IsElement(parent)) {
        // The parent's class decides the child's class, so the parent is bound
        // first; an element of another document finds no binding on its way up
        // and its root fails the test below.
        TXMLNode* p = BindElement(parent);
        return p ? Attach(node, MakeBinding(FPool, p->ChildClass(node.name()))) : nullptr;
    }
    if (parent != FDoc)
        return nullptr;
    auto it = FRootClasses.find(FromUtf8(node.name()));
    const bool registered = it != FRootClasses.end() && it->second;
    const TBindingPool::TScope scope(FPool);
    return Attach(node, registered ? it->second() : MakeNode<TXMLNode>());
}

std::shared_ptr<TXMLNode> TXMLDocument::Handle(TXMLNode* binding) const
{
    return binding ? binding->FOwner : nullptr;
}

TXMLNode* TXMLDocument::Attach(pugi::xml_node node, std::shared_ptr<TXMLNode> binding)
{
    TXMLNode* b = binding.get();
    b->FDocument = this;
    b->FNode = node;
    b->FOwner = std::move(binding);
    FBindings.Insert(node.internal_object(), b);
    b->AfterConstruction();
    return b;
}

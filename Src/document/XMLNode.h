#pragma once
// The XML binding layer: every element of a document that the program looks at
// is reached through exactly one binding object (a TXMLNode or a class derived
// from it) for as long as the element stays in its document.
//
// How a binding family is written:
//   class IXMLThing : public virtual IXMLNode { public: virtual QString Name() const = 0; };
//   using IXMLThingPtr = std::shared_ptr<IXMLThing>;
//   class TXMLThing : public TXMLNode, public virtual IXMLThing {
//   public:
//       QString Name() const override { return ChildText("Name"); }
//   protected:
//       void RegisterChildNodes() override { RegisterChildNode("Part", MakeNode<TXMLPart>); }
//   };
// A child element whose name its parent's class does not register is a plain TXMLNode.
// A class of a higher library is bound to a name through a slot:
//   RegisterChildNode("Lateral", "Lateral") here, TXMLClassRegistry::Register("Lateral", ...) there.

#include "BindingPool.h"
#include "BindingTable.h"

#include <QString>
#include <QStringList>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>
#include <pugixml.hpp>

class TXMLDocument;
class TXMLNode;
class IXMLNode;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IXMLNodeList = std::vector<IXMLNodePtr>;
using TXMLNodeFactory = std::function<std::shared_ptr<TXMLNode>()>;
// The plain-function form of a factory, which MakeNode<T> is: the layer calls it
// directly where a factory holds one.
using TXMLNodeMaker = std::shared_ptr<TXMLNode> (*)();

template <class T>
std::shared_ptr<TXMLNode> MakeNode()
{
    // While the layer makes a binding, from its document's pool.
    if (TBindingPool* pool = TBindingPool::Current())
        return std::allocate_shared<T>(TBindingAllocator<T>(pool));
    return std::make_shared<T>();
}

// dynamic_cast<I*>(p) for a binding (null for null). For one class of binding
// the cast always moves the pointer by the same distance, or always fails, so
// what the cast did is kept for the few classes last cast to I: a walk over one
// kind of child, or a look at a data set's few kinds of landmark set, asks the
// type information once, not at every call.
template <class I, class From>
I* CastBinding(From* p)
{
    if (!p)
        return nullptr;
    struct TCast {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool found = false;
    };
    thread_local TCast known[4];
    const std::type_info* type = &typeid(*p);
    TCast& c = known[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 3];
    if (type != c.type) {
        I* out = dynamic_cast<I*>(p);
        c.type = type;
        c.found = out != nullptr;
        c.offset = out ? reinterpret_cast<const char*>(out) - reinterpret_cast<const char*>(p) : 0;
        return out;
    }
    if (!c.found)
        return nullptr;
    return reinterpret_cast<I*>(const_cast<char*>(reinterpret_cast<const char*>(p)) + c.offset);
}

// A handle of the same binding as the interface I; null when the binding does
// not implement I. The handle is moved, not copied.
template <class I, class From>
std::shared_ptr<I> CastHandle(std::shared_ptr<From>&& p)
{
    I* out = CastBinding<I>(p.get());
    return out ? std::shared_ptr<I>(std::move(p), out) : nullptr;
}

// The interface every binding class implements. Children are elements only:
// text and comment nodes are never listed, counted or returned.
class IXMLNode {
public:
    virtual ~IXMLNode() = default;

    // The element's name; empty once the element has left its document.
    virtual QString NodeName() const = 0;
    // False once the element was removed or its document replaced or destroyed.
    virtual bool IsBound() const = 0;
    // The document the element belongs to; null when unbound.
    virtual TXMLDocument* OwnerDocument() const = 0;
    // The parent element's binding; null for the root element and when unbound.
    virtual IXMLNodePtr ParentNode() const = 0;

    // The element's own text; empty when it has none.
    virtual QString Text() const = 0;
    // Replaces the element's text. Throws EXMLError when unbound.
    virtual void SetText(const QString& value) = 0;

    // Whether the attribute exists.
    virtual bool HasAttribute(const QString& name) const = 0;
    // The attribute's value; empty when it is missing.
    virtual QString GetAttribute(const QString& name) const = 0;
    // Creates or overwrites the attribute. Throws EXMLError when unbound.
    virtual void SetAttribute(const QString& name, const QString& value) = 0;
    // Removes the attribute; nothing when it is missing.
    virtual void RemoveAttribute(const QString& name) = 0;
    // The attribute names in document order.
    virtual QStringList AttributeNames() const = 0;

    // The first child element with that name; null when there is none.
    virtual IXMLNodePtr ChildNode(const QString& name) const = 0;
    // Whether a child element with that name exists.
    virtual bool HasChildNode(const QString& name) const = 0;
    // The text of the first child element with that name; empty when it is missing.
    virtual QString ChildText(const QString& name) const = 0;
    // Writes the text of the first child so named. Returns false (and writes
    // nothing) when it is missing, unless create is true: then it is appended.
    virtual bool SetChildText(const QString& name, const QString& value, bool create = false) = 0;
    // The number of child elements.
    virtual int ChildCount() const = 0;
    // The child element at that position; null when out of range.
    virtual IXMLNodePtr Child(int index) const = 0;
    // Every child element in document order.
    virtual IXMLNodeList ChildNodes() const = 0;
    // Every child element with that name, in document order.
    virtual IXMLNodeList ChildNodesNamed(const QString& name) const = 0;
    // The position of a child element among the child elements; -1 when it is not a child.
    virtual int IndexOf(const IXMLNodePtr& child) const = 0;

    // Appends a new, empty child element and returns its binding.
    virtual IXMLNodePtr AddChild(const QString& name) = 0;
    // Inserts a new child element before the child element at index
    // (index < 0 or past the end appends).
    virtual IXMLNodePtr InsertChild(const QString& name, int index) = 0;
    // Moves the child element at from so that it ends at position to (clamped);
    // the element and its binding are kept, not copied. Out-of-range from does nothing.
    virtual void MoveChild(int from, int to) = 0;
    // Appends a deep copy of source (from this or any other document).
    virtual IXMLNodePtr AppendCopy(const IXMLNodePtr& source) = 0;
    // Inserts a deep copy of source before the child element at index (past the end appends).
    virtual IXMLNodePtr InsertCopy(const IXMLNodePtr& source, int index) = 0;
    // Removes the child element with its subtree; every binding inside it is
    // detached first. A node that is not a child is ignored.
    virtual void RemoveChild(const IXMLNodePtr& child) = 0;
    // Removes the child element at that position; nothing when out of range.
    virtual void RemoveChildAt(int index) = 0;
    // Removes every child element (text and comments stay).
    virtual void RemoveAllChildren() = 0;

    // The element and its subtree as indented XML text.
    virtual QString XML() const = 0;
    // The raw pugixml node; empty when unbound.
    virtual pugi::xml_node Node() const = 0;

    // The child so named as the given interface; null when missing or of another class.
    template <class I>
    std::shared_ptr<I> ChildAs(const QString& name) const
    {
        return CastHandle<I>(ChildNode(name));
    }
    // Every child element bound to the given interface, in document order.
    template <class I>
    std::vector<std::shared_ptr<I>> ChildrenAs() const
    {
        std::vector<std::shared_ptr<I>> out;
        for (auto& c : ChildNodes())
            if (auto p = CastHandle<I>(std::move(c)))
                out.push_back(std::move(p));
        return out;
    }
};

// The plain binding class, and the base of every binding class.
class TXMLNode : public virtual IXMLNode {
public:
    TXMLNode() = default;
    ~TXMLNode() override = default;
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    // A handle of this binding, as std::enable_shared_from_this gives one: the
    // document's own reference while the element is in the document, and
    // afterwards one that a holder elsewhere keeps alive. Throws
    // std::bad_weak_ptr when no handle holds the binding (one never attached).
    std::shared_ptr<TXMLNode> shared_from_this() { return SelfHandle(); }
    std::shared_ptr<const TXMLNode> shared_from_this() const { return SelfHandle(); }
    // A weak handle of this binding; empty when no handle holds it.
    std::weak_ptr<TXMLNode> weak_from_this() noexcept { return SelfWeak(); }
    std::weak_ptr<const TXMLNode> weak_from_this() const noexcept { return SelfWeak(); }

    QString NodeName() const override;
    bool IsBound() const override { return FDocument != nullptr; }
    TXMLDocument* OwnerDocument() const override { return FDocument; }
    IXMLNodePtr ParentNode() const override;

    QString Text() const override;
    void SetText(const QString& value) override;

    bool HasAttribute(const QString& name) const override;
    QString GetAttribute(const QString& name) const override;
    void SetAttribute(const QString& name, const QString& value) override;
    void RemoveAttribute(const QString& name) override;
    QStringList AttributeNames() const override;

    IXMLNodePtr ChildNode(const QString& name) const override;
    bool HasChildNode(const QString& name) const override;
    QString ChildText(const QString& name) const override;
    bool SetChildText(const QString& name, const QString& value, bool create = false) override;
    int ChildCount() const override;
    IXMLNodePtr Child(int index) const override;
    IXMLNodeList ChildNodes() const override;
    IXMLNodeList ChildNodesNamed(const QString& name) const override;
    int IndexOf(const IXMLNodePtr& child) const override;

    IXMLNodePtr AddChild(const QString& name) override;
    IXMLNodePtr InsertChild(const QString& name, int index) override;
    void MoveChild(int from, int to) override;
    IXMLNodePtr AppendCopy(const IXMLNodePtr& source) override;
    IXMLNodePtr InsertCopy(const IXMLNodePtr& source, int index) override;
    void RemoveChild(const IXMLNodePtr& child) override;
    void RemoveChildAt(int index) override;
    void RemoveAllChildren() override;

    QString XML() const override;
    pugi::xml_node Node() const override { return FNode; }

    // SetChildText with the name and the text already in UTF-8.
    bool SetChildTextUtf8(const char* name, const char* value, bool create = false);
    // Appends empty child elements with these names, as AddChild does, without
    // binding them now: a record's value elements are bound only when used.
    void AppendEmptyChildren(std::initializer_list<const char*> names);

    // The per-class table of child binding classes (opaque outside XMLNode.cpp).
    struct ChildClassTable;
    // One binding class as a table or a registry slot holds it (opaque outside XMLNode.cpp).
    struct BindingClass;

    // The factory registered for a child element name by this node's class; empty when none.
    TXMLNodeFactory ChildFactory(const QString& elementName) const;

protected:
    // Called once per class, before its first binding is used: register the
    // binding classes of the child elements here (call the base class first).
    virtual void RegisterChildNodes() {}
    // Binds child elements with this name to the class that the factory makes.
    void RegisterChildNode(const QString& elementName, TXMLNodeFactory factory);
    // Binds child elements with this name to whatever a higher library has
    // registered in TXMLClassRegistry under slot; plain nodes until then.
    void RegisterChildNode(const QString& elementName, const char* slot);

    // Called after the element's child list changed through the layer (a child
    // added, inserted, moved or removed, or a child's attribute written), so
    // that in-memory indexes over the children can be dropped.
    virtual void ChildListChanged() {}
    // Called after the attribute name of a child element was written or removed
    // through the layer; by default a change of the child list. An index keyed by
    // one attribute overrides it to keep itself when another attribute changes.
    virtual void ChildAttributeChanged(const QString& /*name*/) { ChildListChanged(); }
    // Called after the text of a child element was written through the layer
    // (SetChildText here, SetText on the child's binding).
    virtual void ChildTextChanged() {}
    // Called once right after the binding was attached to its element.
    virtual void AfterConstruction() {}
    // Called when the element leaves its document; drop cached state here.
    virtual void Detached() {}

    // Appends a new, empty child element as AddChild does and hands back its
    // binding as T without a cast through the interfaces; null when the element
    // is bound to another class.
    template <class T>
    T* AppendChildAs(const char* name)
    {
        return As<T>(AppendBoundChild(name, nullptr, nullptr));
    }
    // AppendChildAs for a child made with the attribute attribute = value: it is
    // written before anyone sees the child, as part of its making, so the parent
    // hears of the new child only.
    template <class T>
    T* AppendChildAs(const char* name, const char* attribute, QStringView value)
    {
        return As<T>(AppendBoundChild(name, attribute, &value));
    }

    // AppendChildAs for a run of new elements named name that xml, one UTF-8
    // fragment parsed as it stands, holds: count of them and nothing else. The
    // parent hears of the new children once; their bindings (null where one is
    // of another class) go to bound, in order. False, with nothing changed, when
    // xml holds anything else. The fragment's memory stays with the document
    // until it is cleared or destroyed, whatever becomes of the elements.
    template <class T>
    bool AppendChildrenAs(std::string_view xml, const char* name, size_t count, std::vector<T*>& bound)
    {
        std::vector<TXMLNode*> made;
        if (!AppendBoundChildren(xml, name, count, made))
            return false;
        bound.clear();
        bound.reserve(made.size());
        for (TXMLNode* b : made)
            bound.push_back(As<T>(b));
        return true;
    }

    // Throws EXMLError when the binding is no longer attached.
    void RequireBound() const
    {
        if (!FDocument)
            ThrowUnbound();
    }
    // Marks the owning document modified.
    void Touch() const;
    // Tells this element's parent binding (when it exists) that the attribute name changed.
    void NotifyParent(const QString& name) const;
    void NotifyChanged();

private:
    friend class TXMLDocument;
    // The new element's binding stays owned by the document, which keeps it
    // while the element stays there; with attribute, value is written into it.
    TXMLNode* AppendBoundChild(const char* name, const char* attribute, const QStringView* value);
    bool AppendBoundChildren(std::string_view xml, const char* name, size_t count, std::vector<TXMLNode*>& bound);
    template <class T>
    static T* As(TXMLNode* b)
    {
        if (typeid(*b) == typeid(T))
            return static_cast<T*>(b);
        return CastBinding<T>(b);
    }
    // Inline while bound: a lookup through a landmark set's index hands out a
    // handle this way at every call.
    std::shared_ptr<TXMLNode> SelfHandle() const { return FOwner ? FOwner : DetachedSelfHandle(); }
    std::shared_ptr<TXMLNode> DetachedSelfHandle() const;
    std::weak_ptr<TXMLNode> SelfWeak() const noexcept;
    [[noreturn]] static void ThrowUnbound();
    // The table of this binding's class; looked up once, then kept, as every
    // new child asks for it.
    const ChildClassTable& Classes() const { return FClasses ? *FClasses : LookUpClasses(); }
    const ChildClassTable& LookUpClasses() const;
    // The class this node's class registers for a child element name (UTF-8);
    // null for a plain node.
    const BindingClass* ChildClass(const char* elementName) const;
    pugi::xml_node ElementAt(int index) const;
    IXMLNodePtr BindNode(pugi::xml_node n) const;

    TXMLDocument* FDocument = nullptr;
    pugi::xml_node FNode;
    mutable const ChildClassTable* FClasses = nullptr;
    // The document's reference, held while the element is in the document: the
    // binding table then stores plain pointers, and handing out a handle copies
    // this one.
    std::shared_ptr<TXMLNode> FOwner;
    // Once the element has left while a handle held elsewhere keeps the binding:
    // what shared_from_this hands out from then on. A binding keeps no weak
    // reference of itself while bound (std::enable_shared_from_this would): the
    // document makes and ends tens of thousands of bindings, and a weak count
    // above one costs each of them atomic operations when made and when ended.
    std::weak_ptr<TXMLNode> FDetachedSelf;
};

// Binding classes of higher libraries, filled by them at start (never by static
// initialisers, which a static library may drop).
class TXMLClassRegistry {
public:
    // Registers (or replaces) the factory of a slot.
    static void Register(const QString& slot, TXMLNodeFactory factory);
    // The factory of a slot; empty when nothing was registered.
    static TXMLNodeFactory Find(const QString& slot);
};

// One XML document with its bindings. It owns the binding objects; handles
// held elsewhere become unbound (never dangling) when the element is removed
// or the document is cleared, reloaded or destroyed.
class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Binds root elements with this name to the factory's class (else plain nodes).
    void RegisterRootClass(const QString& elementName, TXMLNodeFactory factory);

    // Loads a file. Throws EFileError when it cannot be read and EXMLParseError
    // (file name and line) when it is not well-formed; the document is then empty.
    void LoadFromFile(const QString& fileName);
    // Loads XML text. Throws EXMLParseError (named "<text>") when not well-formed.
    void LoadFromXML(const QByteArray& xml);
    void LoadFromXML(const QString& xml) { LoadFromXML(xml.toUtf8()); }
    // Writes the document indented, without declaration, lines ended by CR LF,
    // through a temporary file renamed over the old one. Throws EFileError.
    void SaveToFile(const QString& fileName);
    // The document as the writer writes it.
    QByteArray SaveToXML() const;
    // Empties the document and detaches every binding.
    void Clear();
    // Makes this document a copy of other's content and root classes; this
    // document's bindings are detached first, other's are left alone.
    void CopyFrom(const TXMLDocument& other);
    // Makes the calling thread the one the document is used on (its bindings'
    // memory comes from there). The thread that used it before must be done with
    // it, and the call ordered after its last use (a task the caller waited for).
    void MoveToThisThread() { FPool->MoveToThisThread(); }

    // The root element's binding; null when the document is empty.
    IXMLNodePtr DocumentElement();
    // The root as the given interface; null when empty or of another class.
    template <class I>
    std::shared_ptr<I> Root()
    {
        return CastHandle<I>(DocumentElement());
    }
    // Replaces the whole content by one empty root element and returns its binding.
    IXMLNodePtr CreateRoot(const QString& name);

    // The file last loaded or saved; empty for a document from text.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& name) { FFileName = name; }
    // Set by every change made through the layer; cleared by load and save.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    // The binding of an element of this document (created on first use); null
    // for an empty node or a node of another document.
    IXMLNodePtr Bind(pugi::xml_node node);
    // The existing binding of an element, without creating one.
    std::shared_ptr<TXMLNode> ExistingBinding(pugi::xml_node node) const;
    // Bind and ExistingBinding without a handle, for the layer's own inner loops:
    // the pointer stays valid while the element stays in the document.
    TXMLNode* BindingOf(pugi::xml_node node);
    TXMLNode* ExistingBindingOf(pugi::xml_node node) const;
    // The number of live bindings (for tests of the identity rules).
    size_t BindingCount() const { return FBindings.Size(); }

    pugi::xml_document& Raw() { return FDoc; }
    const pugi::xml_document& Raw() const { return FDoc; }

private:
    friend class TXMLNode;
    // Binds an element that has no binding yet to a new binding object.
    TXMLNode* Attach(pugi::xml_node node, std::shared_ptr<TXMLNode> binding);
    // Bind for an element; its parent is bound first, as the parent's class picks the child's.
    TXMLNode* BindElement(pugi::xml_node node);
    std::shared_ptr<TXMLNode> Handle(TXMLNode* binding) const;
    // Leaves the binding without element; owner is a handle of it that the caller holds.
    static void Unbind(const std::shared_ptr<TXMLNode>& owner);
    void DetachSubtree(pugi::xml_node node);
    void DetachAll();
    void Parse(const QByteArray& data, const QString& sourceName);

    pugi::xml_document FDoc;
    TBindingTable FBindings;
    // Where the bindings' memory comes from; it outlives the document while
    // a binding made here is held elsewhere.
    TBindingPool* FPool;
    std::unordered_map<QString, TXMLNodeFactory> FRootClasses;
    QString FFileName;
    bool FModified = false;
};

// Inline, as every change made through the layer asks it.
inline void TXMLNode::Touch() const
{
    if (FDocument)
        FDocument->FModified = true;
}

// UTF-8 helpers for the few places that talk to pugixml directly.
inline QString FromUtf8(const char* s) { return QString::fromUtf8(s); }
inline QByteArray ToUtf8(const QString& s) { return s.toUtf8(); }

// The UTF-8 form of a text for one pugixml call. Element and attribute names
// and most values are short ASCII, converted on the stack; anything else (and
// a text with a NUL, which pugixml would cut short) goes through toUtf8.
class TUtf8 {
public:
    explicit TUtf8(QStringView text)
    {
        const qsizetype n = text.size();
        if (n < qsizetype(sizeof(FBuffer))) {
            const QChar* p = text.constData();
            qsizetype i = 0;
            while (i < n && p[i].unicode() != 0 && p[i].unicode() < 0x80) {
                FBuffer[i] = char(p[i].unicode());
                ++i;
            }
            if (i == n) {
                FBuffer[n] = '\0';
                FData = FBuffer;
                return;
            }
        }
        FBytes = text.toUtf8();
        FData = FBytes.constData();
    }
    TUtf8(const TUtf8&) = delete;
    TUtf8& operator=(const TUtf8&) = delete;
    const char* c_str() const { return FData; }

private:
    char FBuffer[48];
    QByteArray FBytes;
    const char* FData;
};

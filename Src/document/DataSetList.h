#pragma once
// Walking and lookups shared by the stage list and the simulation list. An
// entry is a child element bound to the list's entry interface; other children
// (the documents never hold any) are passed over like whitespace.

#include "DataSet.h"

template <class IEntry>
class TDataSetList {
public:
    using Ptr = std::shared_ptr<IEntry>;

    explicit TDataSetList(const IXMLNode& list) : FList(list) {}

    Ptr At(int index) const { return CastHandle<IEntry>(FList.Child(index)); }
    // The first entry at or after index; null past the end.
    Ptr Forward(int index) const
    {
        for (int n = FList.ChildCount(); index < n; ++index)
            if (Ptr e = At(index))
                return e;
        return nullptr;
    }
    // The last entry at or before index; null before the first.
    Ptr Backward(int index) const
    {
        for (; index >= 0; --index)
            if (Ptr e = At(index))
                return e;
        return nullptr;
    }
    Ptr First() const { return Forward(0); }
    Ptr Last() const { return Backward(FList.ChildCount() - 1); }
    // A current entry that is no longer a child continues the walk at the first entry.
    Ptr Next(const IXMLNodePtr& current) const
    {
        const int i = FList.IndexOf(current);
        return i < 0 ? First() : Forward(i + 1);
    }
    Ptr Previous(const IXMLNodePtr& current) const
    {
        const int i = FList.IndexOf(current);
        return i < 0 ? nullptr : Backward(i - 1);
    }
    std::vector<Ptr> Entries() const { return FList.template ChildrenAs<IEntry>(); }
    int Count() const { return int(Entries().size()); }

    // The last entry whose No text is the decimal text of no; null when none.
    Ptr ByNo(int no) const
    {
        const QString text = QString::number(no);
        Ptr found;
        for (const Ptr& e : Entries())
            if (e->No() == text)
                found = e;
        return found;
    }
    // The first entry (visible only, when asked) whose type text equals type.
    template <class TypeOf>
    Ptr WithType(const QString& type, bool visibleOnly, TypeOf typeOf) const
    {
        for (const Ptr& e : Entries())
            if ((!visibleOnly || e->Visible()) && typeOf(*e) == type)
                return e;
        return nullptr;
    }
    // The number of visible entries that hold the landmark set analysisType.
    int VisibleWithAnalysis(const QString& analysisType) const
    {
        int n = 0;
        for (const Ptr& e : Entries())
            if (e->Visible() && e->GetAnalysis(analysisType))
                ++n;
        return n;
    }
    // Restores number order: nothing when the No texts already ascend (ordinal
    // comparison); else the entries numbered 1 to 9 are moved last, in number order.
    void Sort(IXMLNode& list) const
    {
        QString previous = QStringLiteral("0");
        bool ordered = true;
        for (const Ptr& e : Entries()) {
            const QString no = e->No();
            if (QString::compare(no, previous, Qt::CaseSensitive) < 0)
                ordered = false;
            previous = no;
        }
        if (ordered)
            return;
        for (int no = 1; no <= 9; ++no)
            if (Ptr e = ByNo(no))
                list.MoveChild(list.IndexOf(e), list.ChildCount() - 1);
    }

private:
    const IXMLNode& FList;
};

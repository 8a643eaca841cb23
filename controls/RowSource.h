#pragma once
// The rows behind a big list, in plain C++: a source holds the texts of its
// rows and tells its sink which rows it inserts, removes or changes, so that
// a list model repaints only those rows. Tests drive a source and record
// what it tells without a window.

#include <string>

class IRowSink {
public:
    virtual ~IRowSink() = default;
    virtual void BeginInsertRows(int first, int last) = 0;
    virtual void EndInsertRows() = 0;
    virtual void BeginRemoveRows(int first, int last) = 0;
    virtual void EndRemoveRows() = 0;
    virtual void BeginReset() = 0;
    virtual void EndReset() = 0;
    // Rows first..last changed in columns firstColumn..lastColumn.
    virtual void RowsChanged(int first, int last, int firstColumn, int lastColumn) = 0;
};

class IRowSource {
public:
    virtual ~IRowSource() = default;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual std::string Text(int row, int column) const = 0;
    // Image index shown in column 0, or -1 for none.
    virtual int Image(int row) const { (void)row; return -1; }

    void SetSink(IRowSink* sink) { m_sink = sink; }

protected:
    IRowSink* Sink() const { return m_sink; }

private:
    IRowSink* m_sink = nullptr;   // not owned; the model that shows the rows
};

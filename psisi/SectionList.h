#pragma once
// Stand-in until section storage exists: the kept sections of one table type.

class CSectionList {
public:
    explicit CSectionList(int tableType) : nTableType(tableType) {}
    int nTableType;
};

#pragma once
// The main menu and the toolbar as data: the frame builds its bars from it
// and the tests check it item by item.

#include <vector>

struct MenuItemDef {
    int id;             // 0: a separator
    const char* text;   // UTF-8
    bool checkable = false;
};

struct MenuDef {
    const char* title;
    std::vector<MenuItemDef> items;
};

const std::vector<MenuDef>& MainMenuTable();

struct ToolButtonDef {
    int id;                            // 0: a separator
    const char* text;                  // tooltip or button text
    std::vector<MenuItemDef> dropDown; // items of a menu button
    bool runsCommand = true;           // false: a pure drop-down button
};

const std::vector<ToolButtonDef>& ToolbarTable();

// The rows of the shop table most tests open.
#pragma once

#include "manager_fixture.h"

namespace mgrtest {

// By Name (ignoring case) the order is Anna, anna, ANNA (one chain, in the order added), Bert,
// Carl; by Qty 5, 10, 20 (Bert, then anna), 30.
inline std::vector<Row> ShopRows()
{
    return {
        {"Anna", "ABCDEFGHIJ", "10", "1.5", "1", "0.5", "1", "0123456789"},
        {"Bert", "AB", "20", "2.25", "2", "0.25", "0", ""},
        {"anna", "Paris", "20", "3", "3", "1", "1", std::string("ab\0cd", 5)},
        {"Carl", "London", "30", "4", "4", "2", "0", ""},
        {"ANNA", "Rome", "5", "5", "5", "3", "1", ""},
    };
}

} // namespace mgrtest

#pragma once
// One question type of the statistics service: a main type (true/false, single
// choice, ...) with the ids of its sub-types, or one sub-type.

#include <QString>
#include <cstdint>
#include <vector>

namespace dodori {

struct QstType {
  int32_t type_id = 0;
  QString type_name;
  int32_t main_id = 0;                // a sub-type's main type
  int32_t choice_num = 0;             // options a question of this type offers
  std::vector<int32_t> sub_type_ids;  // main types only
};

}  // namespace dodori

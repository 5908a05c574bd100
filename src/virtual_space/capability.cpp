// Whether an action may be done on a space's layers: the kind must be supported and apply to the space, and the
// layers recorded for the space must allow the action.
#include <array>
#include <cstdint>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/log.h"
#include "virtual_space/operations.h"

namespace {

using namespace orva::vspace;

// The answer of one cell: its result and the flag written for the caller; a refused action is result 0 with
// 0xC000, flag 0; the resize flag tells whether some present kind cannot grow online.
enum class Cell { kYes, kYesPlain, kRefused, kNoFlag, kResize };

// The columns: layers of the mask present; only layers of other kinds present; no layer present.
enum Column { kPresent, kOther, kNone, kColumns };

constexpr uint32_t kLastAction = 12;

// One row per action code: kYes is 1 with flag 1, kYesPlain 1 with flag 0, kNoFlag 0 with flag 1 and no error.
constexpr std::array<std::array<Cell, kColumns>, kLastAction + 1> kActions{{
    {Cell::kRefused, Cell::kYes, Cell::kYes},             // 0 create one layer
    {Cell::kYes, Cell::kYes, Cell::kYesPlain},            // 1 delete one layer
    {Cell::kRefused, Cell::kYes, Cell::kYes},             // 2 load one layer
    {Cell::kYes, Cell::kYes, Cell::kYesPlain},            // 3 unload one layer
    {Cell::kYes, Cell::kNoFlag, Cell::kNoFlag},           // 4 reload one layer
    {Cell::kRefused, Cell::kYes, Cell::kYes},             // 5 create all
    {Cell::kYes, Cell::kYes, Cell::kYesPlain},            // 6
    {Cell::kRefused, Cell::kYes, Cell::kYes},             // 7 load all
    {Cell::kRefused, Cell::kYes, Cell::kYes},             // 8 load in stage
    {Cell::kYes, Cell::kYes, Cell::kYesPlain},            // 9 unload in stage
    {Cell::kYes, Cell::kYes, Cell::kYesPlain},            // 10
    {Cell::kResize, Cell::kResize, Cell::kYesPlain},      // 11 resize all
    {Cell::kYesPlain, Cell::kYesPlain, Cell::kYesPlain},  // 12 change all
}};

// Answers 0 (may not) with the reason in the error slot.
int Refuse(int code) {
  SET_ERROR(code);
  return 0;
}

// Asks the kind of a single-kind mask whether it is supported and applies to the space: 1 yes, else 0 with the
// error slot set.
int KindAllows(SpaceInfo* space, uint32_t action, uint32_t types) {
  const VSpaceImp* row = FindImp(types);
  if (!row) return Refuse(OLIBC_ERR_NO_IMPLEMENTATION);
  const RowConfig config(*row);
  void* entry = config.Entry(space);
  if (!row->IsSupported || !row->IsSupported()) return Refuse(OLIBC_ERR_KIND_UNSUPPORTED);
  VSpaceLayerQuery query{space->type,          entry, action, action == VSPACE_ACTION_CREATE ? 1U : 0U, space,
                         VSPACE_FS_FROM_DEVICE};
  if (!row->IsApplicable || !row->IsApplicable(&query)) return Refuse(OLIBC_ERR_NOT_ALLOWED);
  return 1;
}

}  // namespace

int ORVAVSpaceCanDo(SpaceInfo* pSpace, uint32_t action, uint32_t types, uint32_t* pFlag) {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (types != 0 && types != VSPACE_ALL && KindAllows(pSpace, action, types) != 1) return 0;

  uint32_t present = 0;
  if (ORVAVSpaceLayerNumGet(pSpace, &present) < 0) return Refuse(OLIBC_ERR_NO_INFO);
  if (action > kLastAction) {
    LOG(LOG_ERR, "bad action (%d) [%s]", static_cast<int>(action), pSpace->szPath);
    return Refuse(OLIBC_ERR_BAD_PARAMETER);
  }

  const Column column = !present ? kNone : (present & types) ? kPresent : kOther;
  int result = 1;
  uint32_t flag = 1;
  switch (kActions[action][column]) {
    case Cell::kYes:
      break;
    case Cell::kYesPlain:
      flag = 0;
      break;
    case Cell::kNoFlag:
      result = 0;
      break;
    case Cell::kRefused:
      SET_ERROR(OLIBC_ERR_PRESENT);
      result = 0;
      flag = 0;
      break;
    case Cell::kResize:
      flag = CanOnlineResizeAll(present) ? 0 : 1;
      break;
  }
  if (pFlag) *pFlag = flag;
  return result;
}

target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ConfigLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CurrentCredential.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataFolders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceId.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlatJsonObject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LanType.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamEx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamExLenient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamExStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PointFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SmallFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Wipe.cpp)

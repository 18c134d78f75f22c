# The hik engine's binding unit (PlayM4.dll), included by this folder's
# CMakeLists.txt.
add_library(player_allrealplayapi STATIC ${CMAKE_CURRENT_LIST_DIR}/AllRealPlayApi.cpp)
target_include_directories(player_allrealplayapi PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(player_allrealplayapi PUBLIC player_platform PRIVATE playback_api)

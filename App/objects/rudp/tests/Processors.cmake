# Read by ctest after the discovered tests: the tests that carry many requesters, a relay and a
# service at once hold four processors, so that a full machine does not stall the relay past the
# one second that the tries of a request last.
foreach(test IN ITEMS RudpFaults.EveryRequestGetsItsOwnReplyOnceThroughABrokenNetwork
                      RudpFaults.ThreadsOfOneHubAndHubsThroughFivePercentLossEachGetTheirOwnReplyOnce
                      RudpFaults.FirstExchangesOfNewRequestersThroughTwentyPercentLossFailOnlyAsFourTriesDo
                      RudpFaults.ARequesterThatNeverAcknowledgesCostsTheOthersNothing)
  set_tests_properties(${test} PROPERTIES PROCESSORS 4)
endforeach()

# Read by ctest after the discovered tests: the tests that keep requesters on many threads, a relay
# (or a flood's threads) and a service busy at once hold the four processors they use, so that a
# full machine runs fewer tests beside them.
foreach(test IN ITEMS RudpFaults.EveryRequestGetsItsOwnReplyOnceThroughABrokenNetwork
                      RudpFaults.ThreadsOfOneHubAndHubsThroughFivePercentLossEachGetTheirOwnReplyOnceOrAreTold
                      RudpFaults.FirstExchangesOfNewRequestersThroughTwentyPercentLossFailOnlyAsFourTriesDo
                      RudpFaults.ARequesterThatNeverAcknowledgesCostsTheOthersNothing
                      RudpReplyFlood.NewRequestersDuringAStrangersFloodFromSixtyFourAddressesAreAnswered)
  set_tests_properties(${test} PROPERTIES PROCESSORS 4)
endforeach()
